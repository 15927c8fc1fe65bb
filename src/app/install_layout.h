#pragma once

#include <string>
#include <string_view>

// Names and figures of an installation that do not need the system.

// The installed program: the installation directory (UTF-8, with its
// trailing backslash) + the product name with only A to Z lower-cased (other
// bytes, UTF-8 included, stay) + ".exe". Shortcut names, the Start-menu
// folder and the registry key keep the product name's case.
std::string productExecutablePath(std::string_view installDirUtf8, std::string_view productName);
