/*
 * Reads the Windows version and processor from a User-Agent shaped like "Setup/... (description;
 * architecture; third)". platformOfUserAgent checks that outline, splits the bracketed text at ";
 * " and maps the first two parts to fixed labels. Any text off that shape becomes "unrecognised".
 */
#include "funnel/report/windows_version.h"

#include <vector>

namespace {

constexpr std::string_view unrecognised = "unrecognised";

std::vector<std::string_view> splitAt(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> parts;
    // Each separator found ends a part and is removed; the rest is the last part, so n separators
    // give n + 1 parts.
    for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator)) {
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
    parts.push_back(text);
    return parts;
}

bool isBuildNumber(std::string_view text)
{
    // No leading zero and at most nine digits, so stoul below cannot overflow and each build has
    // one spelling.
    if (text.empty() || text.size() > 9 || text.front() == '0') return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::string windowsOf(std::string_view description)
{
    constexpr std::string_view windows10 = "Windows 10";
    constexpr std::string_view withBuild = "Windows 10 Build ";
    if (description == windows10) return "Windows 10 (build unknown)";
    if (!description.starts_with(withBuild)) return std::string(unrecognised);
    const std::string_view build = description.substr(withBuild.size());
    if (!isBuildNumber(build)) return std::string(unrecognised);
    // A build at or above firstWindows11Build is shown as Windows 11, though the description says
    // Windows 10.
    const bool eleven = std::stoul(std::string(build)) >= firstWindows11Build;
    return (eleven ? "Windows 11 (build " : "Windows 10 (build ") + std::string(build) + ")";
}

std::string architectureOf(std::string_view text)
{
    for (const std::string_view known : {"x64", "x86", "ARM64", "Unknown"}) {
        if (text == known) return std::string(text);
    }
    return std::string(unrecognised);
}

}  // namespace

AgentPlatform platformOfUserAgent(std::string_view userAgent)
{
    const AgentPlatform none{std::string(unrecognised), std::string(unrecognised)};
    if (!userAgent.starts_with("Setup/")) return none;
    const std::size_t open = userAgent.find(" (");
    if (open == std::string_view::npos || !userAgent.ends_with(")")) return none;
    // The text between the first " (" and the final ")": in "Setup/1 (a; b; c)", open is 7 and the
    // length is 17 - 7 - 3 = 7.
    const std::string_view inside = userAgent.substr(open + 2, userAgent.size() - open - 3);
    const std::vector<std::string_view> parts = splitAt(inside, "; ");
    // The third part is required but not read.
    if (parts.size() != 3) return none;
    return {windowsOf(parts[0]), architectureOf(parts[1])};
}
