/*
 * Decides whether a bundle entry's name stays inside the destination, and builds the path that
 * entry is written to.
 */
#include "bundle/entry_names.h"

#include <algorithm>
#include <stdexcept>

#include "common/path_text.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool hasDotComponent(std::string_view name)
{
    for (;;) {
        const std::size_t end = name.find_first_of("/\\");
        const std::string_view component = name.substr(0, end);
        if (component == "." || component == "..") return true;
        if (end == std::string_view::npos) return false;
        // Splitting on either separator rejects both "a\..\b" and "a/../b". Only whole components
        // count, so "a/b.." passes.
        name.remove_prefix(end + 1);
    }
}

}  // namespace

bool isSafeEntryName(std::string_view name)
{
    return !name.empty() && !isSeparator(name.front()) && name.find(':') == std::string_view::npos &&
           !hasDotComponent(name);
}

std::filesystem::path entryTargetPath(const std::filesystem::path& destination, const std::string& name)
{
    if (!isSafeEntryName(name)) throw std::runtime_error("Invalid entry name in bundle: " + name);
    std::string relative = name;
    // Turning "\" into "/" where "/" is the only separator makes every build read the same
    // components.
    if constexpr (std::filesystem::path::preferred_separator == '/')
        std::replace(relative.begin(), relative.end(), '\\', '/');
    return destination / pathFromUtf8(relative);
}
