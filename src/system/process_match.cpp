/*
 * Lower-cases paths one UTF-16 unit at a time with towlower. isInDirectory lowers only the
 * executable path, so its prefix must already be lowered, as executablePrefix returns it.
 */
#include "system/process_match.h"

#include <cwctype>

namespace {

std::wstring lowerCase(std::wstring_view text)
{
    std::wstring lower(text);
    for (wchar_t& unit : lower) unit = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(unit)));
    return lower;
}

}  // namespace

std::wstring executablePrefix(std::wstring_view directory)
{
    std::wstring prefix = lowerCase(directory);
    if (!prefix.empty() && prefix.back() != L'\\') prefix += L'\\';
    return prefix;
}

bool isInDirectory(std::wstring_view executablePath, std::wstring_view prefix)
{
    if (prefix.empty()) return false;
    return lowerCase(executablePath).starts_with(prefix);
}
