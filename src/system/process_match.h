#pragma once

#include <string>
#include <string_view>

// Which running programs lie in a directory: their executable path begins
// with the directory, compared without letter case, and the directory always
// ends in a backslash so that D:\Apps\Tool does not take in D:\Apps\Tool2.

// The directory lower-cased, with a trailing backslash; empty stays empty.
std::wstring executablePrefix(std::wstring_view directory);

// True when the executable path lies under the prefix. An empty prefix
// contains nothing: it would otherwise match every program on the machine.
bool isInDirectory(std::wstring_view executablePath, std::wstring_view prefix);
