// Stands in for the web browser in tests that open web pages, so that no
// real browser ever starts. Registered as the "open" command of a URL scheme,
//   "helper_url_opener.exe" "LOG" "%1"
// it appends the URL it was given and a line break to LOG (UTF-8) and exits
// with 0; without both arguments it exits with 2.
#include <windows.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "common/handles_win.h"
#include "common/strings_win.h"

int main()
{
    const std::vector<std::wstring> arguments = wideArguments();
    if (arguments.size() != 2) return 2;
    const std::wstring& log = arguments[0];
    const std::string line = toNarrow(arguments[1]) + "\n";

    // Appending with shared writing: two openers may run at once.
    const FileHandle file(CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) return 2;
    return 0;
}
