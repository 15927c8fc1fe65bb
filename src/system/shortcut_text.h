#pragma once

#include <optional>
#include <string>
#include <string_view>

// The parts of a shortcut that follow from its request alone.

// A target whose first four characters are exactly "http" (letter case
// counts) is a web address and gets an Internet shortcut (.url) instead of a
// shell link.
bool isWebAddress(std::wstring_view target);

// The text of an Internet-shortcut file for the address.
std::wstring internetShortcutText(std::wstring_view address);

// The start-in directory of a shell link: the given one; otherwise the
// target's directory (up to its last backslash or slash); none when the
// target names no directory.
std::optional<std::wstring> shortcutWorkingDirectory(std::wstring_view target, std::wstring_view workingDirectory);
