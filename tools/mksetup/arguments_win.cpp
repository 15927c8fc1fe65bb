#include "arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "common/handles_win.h"
#include "common/strings_win.h"

namespace {

// CommandLineToArgvW hands back one block to be freed with LocalFree.
struct LocalMemoryTraits {
    using Handle = LPWSTR*;
    static Handle invalid() { return nullptr; }
    static bool isValid(Handle h) { return h != nullptr; }
    static void close(Handle h) { LocalFree(h); }
};

}  // namespace

std::vector<std::string> utf8Arguments(int argc, char** argv)
{
    int count = 0;
    const UniqueHandle<LocalMemoryTraits> wide(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(toNarrow(wide.get()[i]));
    return arguments;
}
