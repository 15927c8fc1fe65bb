/*
 * Rebuilds the arguments from the wide command line, converting each to UTF-8, and falls back to
 * argv when it cannot be split.
 */
#include "arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "common/handles_win.h"
#include "common/strings_win.h"

std::vector<std::string> utf8Arguments(int argc, char** argv)
{
    int count = 0;
    // One block, to be freed with LocalFree.
    const LocalMemory block(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!block) return std::vector<std::string>(argv, argv + argc);
    const auto* wide = static_cast<const LPWSTR*>(block.get());
    std::vector<std::string> arguments;
    // The first entry is the program name, as argv[0] is.
    for (int i = 0; i < count; ++i) arguments.push_back(toNarrow(wide[i]));
    return arguments;
}
