/*
 * Turns Setup's command line into run settings. splitCommandLine cuts the text into tokens,
 * parseSwitches reads each token on its own into a Switches value, and applySwitches then copies
 * that value into setupState and serverOverride. Parsing changes no shared state, so the switches
 * can be inspected before anything is applied.
 */
#include "app/command_line.h"

#include <sstream>

#include "app/setup_state.h"
#include "text/languages.h"

namespace {

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The switches are ASCII; a locale-dependent comparison could match other
// letters (the Turkish dotless i) or fail on ones it should match.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

// A server value without a scheme is taken to mean HTTPS.
std::string serverWithScheme(std::string_view value)
{
    if (value.starts_with("http://") || value.starts_with("https://")) return std::string(value);
    return "https://" + std::string(value);
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view text)
{
    std::istringstream stream{std::string(text)};
    std::vector<std::string> tokens;
    for (std::string token; std::getline(stream, token, ' ');) tokens.push_back(token);
    return tokens;
}

Switches parseSwitches(const std::vector<std::string>& tokens)
{
    constexpr std::string_view urlPrefix = "/URL:";
    constexpr std::string_view languagePrefix = "/LANG=";
    Switches switches;
    for (const std::string& token : tokens) {
        if (equalsIgnoringAsciiCase(token, "/VERYSILENT")) {
            switches.verySilent = true;
        } else if (equalsIgnoringAsciiCase(token, "/UPDATER")) {
            switches.updaterMode = true;
        } else if (token.starts_with(urlPrefix)) {
            const std::string_view value = std::string_view(token).substr(urlPrefix.size());
            // A bare "/URL:" leaves any earlier override in place rather than clearing it.
            if (!value.empty()) switches.serverOverride = serverWithScheme(value);
        } else if (token.size() >= languagePrefix.size() &&
                   equalsIgnoringAsciiCase(std::string_view(token).substr(0, languagePrefix.size()), languagePrefix)) {
            const std::string_view tag = std::string_view(token).substr(languagePrefix.size());
            // An unknown tag leaves an earlier accepted tag in place.
            if (languageForTag(tag)) switches.languageTag = tag;
        }
    }
    return switches;
}

void applySwitches(const Switches& switches)
{
    setupState.verySilent = switches.verySilent;
    setupState.updaterMode = switches.updaterMode;
    // An empty override leaves the global unchanged. languageTag is not applied here.
    if (!switches.serverOverride.empty()) serverOverride = switches.serverOverride;
}
