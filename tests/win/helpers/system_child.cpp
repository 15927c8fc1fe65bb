// A small program that the system tests copy into scratch folders and start
// there. What it does is chosen by its first argument:
//   sleep                  waits a minute, then exits with 3
//   terminate-own-folder   ends the programs of its own folder, then exits with 7
//   self-delete WORKFOLDER [MARK]
//                          schedules its own deletion with its own folder, its
//                          script in WORKFOLDER (which must exist), the removal
//                          marked by the event MARK when given, and exits
//                          with 0, or with 4 when the script did not start
//   anything else, none    writes its command line (UTF-8) to <own path>.ran, exits with 0
#include "command_line.h"
#include "common/handles_win.h"
#include "common/strings_win.h"
#include "system/processes_win.h"
#include "system/removal_win.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string ownFolderUtf8()
{
    const std::wstring path = ownExecutablePath();
    return toNarrow(path.substr(0, path.find_last_of(L'\\') + 1));
}

int recordCommandLine()
{
    const std::string commandLine = toNarrow(GetCommandLineW());
    const FileHandle file(CreateFileW((ownExecutablePath() + L".ran").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.get(), commandLine.data(), static_cast<DWORD>(commandLine.size()), &written, nullptr)) {
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* verb = argc > 1 ? argv[1] : "";
    if (std::strcmp(verb, "sleep") == 0) {
        Sleep(60000);
        return 3;
    }
    if (std::strcmp(verb, "terminate-own-folder") == 0) {
        terminateProcessesInDirectory(ownFolderUtf8());
        return 7;
    }
    if (std::strcmp(verb, "self-delete") == 0 && argc > 2) {
        const std::vector<std::wstring> arguments = wideArguments();
        const std::wstring workFolder = arguments.size() > 1 ? arguments[1] : L"";
        const std::wstring mark = arguments.size() > 2 ? arguments[2] : L"";
        return scheduleSelfDeletion(ownFolderUtf8(), workFolder, mark) ? 0 : 4;
    }
    return recordCommandLine();
}
