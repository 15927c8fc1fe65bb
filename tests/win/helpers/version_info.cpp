// Prints the version resource of a file as the system's version API reads
// it, one NAME=VALUE line per string of the U.S. English table (UTF-8), then
// the fixed numbers as FileVersionNumbers=A.B.C.D. For the release test, which
// shows what a user sees in the file's properties.
//   version_info FILE
// Exit 1 when the file has no version resource.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "common/strings_win.h"

namespace {

const wchar_t* const stringNames[] = {L"ProductName",     L"FileDescription", L"CompanyName",
                                      L"LegalCopyright",  L"OriginalFilename", L"InternalName",
                                      L"FileVersion",     L"ProductVersion"};

}  // namespace

int main()
{
    const std::vector<std::wstring> args = wideArguments();
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: version_info FILE\n");
        return 2;
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(args[0].c_str(), &ignored);
    std::vector<BYTE> block(size);
    if (size == 0 || !GetFileVersionInfoW(args[0].c_str(), 0, size, block.data())) {
        std::fprintf(stderr, "version_info: no version resource\n");
        return 1;
    }
    for (const wchar_t* name : stringNames) {
        wchar_t* text = nullptr;
        UINT length = 0;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length)) continue;
        std::printf("%s=%s\n", toNarrow(name).c_str(),
                    toNarrow(std::wstring(text, length > 0 ? length - 1 : 0)).c_str());
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
        std::printf("FileVersionNumbers=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                    HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    }
    return 0;
}
