#pragma once

// The command line of a helper program as the system splits it, in UTF-16,
// so that paths with any characters arrive intact. Header-only: the helpers
// link only Setup's own libraries.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

inline std::vector<std::wstring> wideArguments()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return {};
    std::vector<std::wstring> result(arguments, arguments + count);
    LocalFree(arguments);
    return result;
}
