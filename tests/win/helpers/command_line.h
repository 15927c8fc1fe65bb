#pragma once

// The helper programs' arguments in UTF-16, as the wide command line holds
// them: the narrow ones of main() would lose names outside the ANSI code page.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "common/handles_win.h"

// The arguments after the program's own name.
inline std::vector<std::wstring> wideArguments()
{
    int count = 0;
    // One block, to be freed with LocalFree.
    const LocalMemory block(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!block) return {};
    const auto* arguments = static_cast<const LPWSTR*>(block.get());
    return std::vector<std::wstring>(arguments + (count > 0 ? 1 : 0), arguments + count);
}
