#include "signed/setup_config.h"

#include <fstream>
#include <iterator>

#include "signed/path_text.h"

namespace {

const nlohmann::json* findValue(const nlohmann::json& data, const std::string& key)
{
    if (!data.is_object()) return nullptr;
    const auto found = data.find(key);
    return found == data.end() ? nullptr : &*found;
}

}  // namespace

bool SetupConfig::load(const std::string& path)
{
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    if (!in) {
        loaded = false;
        return false;
    }
    const std::vector<std::uint8_t> payload{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return loadFromBytes(payload);
}

bool SetupConfig::loadFromBytes(const std::vector<std::uint8_t>& payload)
{
    if (payload.empty()) {
        loaded = false;
        return false;
    }
    try {
        // Strict: the document must end exactly where the payload ends.
        data = nlohmann::json::from_bson(payload, true, true);
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    loaded = true;
    return true;
}

std::string SetupConfig::getString(const std::string& key, const std::string& defaultValue) const
{
    const nlohmann::json* value = findValue(data, key);
    return value && value->is_string() ? value->get<std::string>() : defaultValue;
}

bool SetupConfig::getBool(const std::string& key) const
{
    const nlohmann::json* value = findValue(data, key);
    return value && value->is_boolean() ? value->get<bool>() : true;
}

std::vector<std::string> SetupConfig::getStringList(const std::string& key,
                                                    const std::vector<std::string>& defaultValue) const
{
    const nlohmann::json* value = findValue(data, key);
    if (!value || !value->is_array()) return defaultValue;
    std::vector<std::string> list;
    list.reserve(value->size());
    for (const nlohmann::json& element : *value) {
        // One wrong element voids the whole list: a partial command list
        // could run some commands and silently skip others.
        if (!element.is_string()) return defaultValue;
        list.push_back(element.get<std::string>());
    }
    return list;
}

ConfigValues readConfigValues(const SetupConfig& config)
{
    return {
        .productName = config.getString("prod", ""),
        .licenseText = config.getString("eula", ""),
        .version = config.getString("ver", ""),
        .initCommands = config.getStringList("init", {}),
        .postCommands = config.getStringList("post", {}),
        .websiteUrl = config.getString("www", ""),
        .desktopShortcut = config.getBool("desk"),
        .metricsEnabled = config.getBool("metric"),
    };
}
