#pragma once

// The helper programs' arguments in UTF-16, as the wide command line holds
// them: the narrow ones of main() would lose names outside the ANSI code page.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

// The arguments after the program's own name.
inline std::vector<std::wstring> wideArguments()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return {};
    const std::vector<std::wstring> result(arguments + (count > 0 ? 1 : 0), arguments + count);
    LocalFree(arguments);
    return result;
}
