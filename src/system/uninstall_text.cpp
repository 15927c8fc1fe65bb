/*
 * Helpers for the entry's texts and its size number; each reads only its arguments and keeps no
 * state.
 */
#include "system/uninstall_text.h"

#include <cstdio>
#include <limits>

std::wstring uninstallKeyPath(std::wstring_view productName)
{
    std::wstring path = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    path += productName;
    return path;
}

std::wstring installDateText(const std::tm& localTime)
{
    char digits[32];
    // The month counts from 0 and the year from 1900, hence the additions: tm_year 126, tm_mon 2
    // and tm_mday 7 give 20260307, eight characters.
    const int length = std::snprintf(digits, sizeof(digits), "%04d%02d%02d", localTime.tm_year + 1900,
                                     localTime.tm_mon + 1, localTime.tm_mday);
    return std::wstring(digits, digits + length);
}

std::wstring uninstallString(std::wstring_view uninstallerPath)
{
    std::wstring command = L"\"";
    command += uninstallerPath;
    command += L"\"";
    return command;
}

std::wstring quietUninstallString(std::wstring_view uninstallerPath)
{
    return uninstallString(uninstallerPath) + L" /VERYSILENT";
}

std::uint32_t estimatedSizeKiB(std::uint64_t bytes)
{
    // Rounds up. 1025 bytes give 1 KiB plus 1 for the leftover byte, so 2; 0 bytes give 0.
    const std::uint64_t kib = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
    constexpr std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
    // Clamps instead of truncating: 2^42 bytes, which is 2^32 KiB, give 4294967295 rather than
    // wrapping to 0.
    return static_cast<std::uint32_t>(kib < largest ? kib : largest);
}
