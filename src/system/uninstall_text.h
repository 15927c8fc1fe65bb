#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// The texts and numbers of the product's entry in the system's list of
// installed programs.

// The entry's key below the registry root (HKEY_LOCAL_MACHINE, or
// HKEY_CURRENT_USER for a per-user product).
std::wstring uninstallKeyPath(std::wstring_view productName);

// "InstallDate": year, month and day of a local calendar time as eight
// digits, e.g. 20260307.
std::wstring installDateText(const std::tm& localTime);

// "UninstallString": the uninstaller's path in quotes. Unquoted, the space
// of "Program Files" would let the system read C:\Program as the program.
std::wstring uninstallString(std::wstring_view uninstallerPath);

// "QuietUninstallString": the uninstaller in quotes, run silently.
std::wstring quietUninstallString(std::wstring_view uninstallerPath);

// "EstimatedSize": a byte count in KiB, rounded up, at most the largest
// 32-bit value.
std::uint32_t estimatedSizeKiB(std::uint64_t bytes);
