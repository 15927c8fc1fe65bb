/*
 * Splits an executable's path into its directory and base name, accepting either slash, and
 * recognises the uninstaller by its exact base name.
 */
#include "app/module_names.h"

namespace {

constexpr std::wstring_view separators = L"\\/";

}  // namespace

std::wstring directoryOfPath(std::wstring_view path)
{
    const std::size_t separator = path.find_last_of(separators);
    return std::wstring(separator == std::wstring_view::npos ? path : path.substr(0, separator));
}

std::wstring baseNameOfPath(std::wstring_view path)
{
    const std::size_t separator = path.find_last_of(separators);
    const std::wstring_view fileName = separator == std::wstring_view::npos ? path : path.substr(separator + 1);
    // With no full stop, find_last_of returns npos, and substr(0, npos) keeps the whole name.
    return std::wstring(fileName.substr(0, fileName.find_last_of(L'.')));
}

bool isUninstallerName(std::wstring_view baseName)
{
    return baseName == L"unins000";
}
