#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// An entry name (its one leading "/" already dropped) may only name a place
// inside the destination: not empty, not rooted ("/" or "\"), no drive or
// other ":" (alternate data streams), and no "." or ".." component, with
// either separator.
bool isSafeEntryName(std::string_view name);

// The destination with the name appended; "\" separates components as on
// Windows everywhere, so that every build writes the same tree. Throws
// "Invalid entry name in bundle: NAME" for a name that is not safe.
std::filesystem::path entryTargetPath(const std::filesystem::path& destination, const std::string& name);
