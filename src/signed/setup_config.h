#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The product's configuration, read from the verified payload of the signed
// configuration file (a BSON document). Accessors never fail: a missing key or
// a value of another type yields the default, so a broken configuration runs
// with defaults instead of stopping Setup.
struct SetupConfig {
    nlohmann::json data;  // null until a load succeeds
    bool loaded = false;

    // `path` is UTF-8.
    bool load(const std::string& path);
    bool loadFromBytes(const std::vector<std::uint8_t>& payload);

    std::string getString(const std::string& key, const std::string& defaultValue) const;
    // A missing or mistyped switch is on.
    bool getBool(const std::string& key) const;
    std::vector<std::string> getStringList(const std::string& key,
                                           const std::vector<std::string>& defaultValue) const;
    // The string members of a document, by name in byte order; none when the
    // value is no document. A member of another type is left out alone.
    std::optional<std::vector<std::pair<std::string, std::string>>> getStringDocument(const std::string& key) const;
};

// Every value a run takes from the configuration, with its default applied;
// the start-up copies these into its run state, and mksetup shows them.
struct ConfigValues {
    std::string productName;                // "prod"
    std::string licenseText;                // "eula"
    // "eulas": licence texts by language tag, each shown instead of "eula" to
    // a run in that language. Optional: absent (no document) in older
    // configurations, which Setups before it ignore anyway.
    std::optional<std::vector<std::pair<std::string, std::string>>> licenseTexts;
    std::string version;                    // "ver"
    std::vector<std::string> initCommands;  // "init"
    std::vector<std::string> postCommands;  // "post"
    std::string websiteUrl;                 // "www"
    bool desktopShortcut = true;            // "desk"
    bool metricsEnabled = true;             // "metric"
};

ConfigValues readConfigValues(const SetupConfig& config);
