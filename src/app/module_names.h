#pragma once

#include <string>
#include <string_view>

// Rules for the executable's own path, kept apart from the system calls that
// read it so they are tested natively. Both separators count, since a path
// may arrive with either.

// Everything before the last separator; the whole path when there is none.
std::wstring directoryOfPath(std::wstring_view path);

// The file name without its last extension: setup.beta.exe gives setup.beta,
// a name without a full stop stays whole.
std::wstring baseNameOfPath(std::wstring_view path);

// The uninstaller is the copy named exactly unins000 (case-sensitive), so a
// renamed Unins000.exe or unins000.x.exe installs instead.
bool isUninstallerName(std::wstring_view baseName);
