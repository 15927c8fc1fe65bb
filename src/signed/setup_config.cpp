#include "signed/setup_config.h"

#include <fstream>
#include <iterator>

#include "common/path_text.h"

namespace {

// The BSON reader recurses once per nested document or array, so a small
// payload nested tens of thousands deep overflows the stack. A configuration
// needs two levels; anything past this limit is refused before it is read.
constexpr std::size_t maxNesting = 64;

// Walks the document's structure without building anything and answers
// whether its nesting stays within the limit; malformed input is left for
// the real read to reject.
struct NestingProbe : nlohmann::json_sax<nlohmann::json> {
    std::size_t depth = 0;
    bool tooDeep = false;

    bool enter()
    {
        tooDeep = ++depth > maxNesting;
        return !tooDeep;  // false stops the walk before it recurses further
    }
    bool leave()
    {
        --depth;
        return true;
    }
    bool start_object(std::size_t) override { return enter(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool key(string_t&) override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }
};

bool nestedTooDeep(const std::vector<std::uint8_t>& payload)
{
    NestingProbe probe;
    nlohmann::json::sax_parse(payload, &probe, nlohmann::json::input_format_t::bson, true);
    return probe.tooDeep;
}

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
        if (nestedTooDeep(payload)) return false;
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

std::optional<std::vector<std::pair<std::string, std::string>>> SetupConfig::getStringDocument(
    const std::string& key) const
{
    const nlohmann::json* value = findValue(data, key);
    if (!value || !value->is_object()) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> members;
    // A mistyped licence of one language leaves that language to the general
    // licence; the others are still right.
    for (const auto& [name, member] : value->items())
        if (member.is_string()) members.emplace_back(name, member.get<std::string>());
    return members;
}

ConfigValues readConfigValues(const SetupConfig& config)
{
    return {
        .productName = config.getString("prod", ""),
        .licenseText = config.getString("eula", ""),
        .licenseTexts = config.getStringDocument("eulas"),
        .version = config.getString("ver", ""),
        .initCommands = config.getStringList("init", {}),
        .postCommands = config.getStringList("post", {}),
        .websiteUrl = config.getString("www", ""),
        .desktopShortcut = config.getBool("desk"),
        .metricsEnabled = config.getBool("metric"),
    };
}
