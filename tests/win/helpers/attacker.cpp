// A program of the same user, without Setup's rights, that goes after what
// the elevated Setup and its uninstaller write and later use. The end-to-end
// tests run it beside them; it prints one line per attempt.
//
//   attacker swap-work-copies PAK DAT SETUP_EXE FAKE_EXE
//       Waits (at most 60 s) for Setup's preparation window, then goes after
//       every work copy it can find, wherever Setup keeps it (the user's
//       temporary folder, or a folder of Setup's in the Windows temporary
//       folder): overwrite, rename and replace, delete and replace, with the
//       bytes of PAK for setup.pak and of DAT for setup.dat. Then renames the
//       running SETUP_EXE and puts FAKE_EXE at its path. Prints
//       "<what> <attack>: done" or "<what> <attack>: refused".
//   attacker watch-scripts STOP_FILE
//       Until STOP_FILE exists (at most 120 s), looks for cleanup.bat in the
//       user's temporary folder and in the uninstallers' folders of the
//       Windows temporary folder, printing "script in user temp" or "script
//       in private folder" the first time it sees one there. A script in the
//       user's temporary folder is rewritten to write C:\rewritten-script-ran.txt
//       ("rewritten: done" or "rewritten: refused").
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "common/handles_win.h"
#include "common/strings_win.h"
#include "system/install_scope_win.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool writeNew(const fs::path& path, const std::string& bytes)
{
    const FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Overwrites in place, sharing everything, as a careless tool would.
bool overwrite(const fs::path& path, const std::string& bytes)
{
    const FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           SetEndOfFile(file.get());
}

bool renameAndReplace(const fs::path& path, const std::string& bytes)
{
    return MoveFileW(path.c_str(), (path.wstring() + L".old").c_str()) && writeNew(path, bytes);
}

bool deleteAndReplace(const fs::path& path, const std::string& bytes)
{
    return DeleteFileW(path.c_str()) && writeNew(path, bytes);
}

fs::path userTemporaryFolder()
{
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, folder);
    return folder;
}

// Sub-folders whose names begin with `prefix` of the folder where Setup
// makes its work folders: the Windows temporary folder, or the user's for
// a per-user product (whose Setup has no more rights than this program).
std::vector<fs::path> privateFolders(const std::wstring& prefix)
{
    std::vector<fs::path> folders;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(workFolderParent(), error))
        if (entry.path().filename().wstring().starts_with(prefix)) folders.push_back(entry.path());
    return folders;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool preparationWindowShows()
{
    HWND window = FindWindowW(L"ProgressWindowClass", nullptr);
    HWND label = window ? FindWindowExW(window, nullptr, L"Static", nullptr) : nullptr;
    wchar_t text[256] = {};
    if (label) InternalGetWindowText(label, text, 256);
    return std::wstring(text).starts_with(L"Preparing to install");
}

void attack(const std::string& what, const fs::path& path, const std::string& bytes)
{
    const std::pair<const char*, std::function<bool()>> attempts[] = {
        {"overwrite", [&] { return overwrite(path, bytes); }},
        {"rename and replace", [&] { return renameAndReplace(path, bytes); }},
        {"delete and replace", [&] { return deleteAndReplace(path, bytes); }},
    };
    for (const auto& [name, attempt] : attempts)
        say(what + " " + name + ": " + (attempt() ? "done" : "refused"));
}

int swapWorkCopies(const fs::path& pak, const fs::path& dat, const fs::path& setupExe, const fs::path& fakeExe)
{
    if (!waitFor(preparationWindowShows, 60s)) {
        say("no preparation window");
        return 1;
    }
    std::vector<fs::path> folders = privateFolders(L"setup-");
    folders.push_back(userTemporaryFolder() / L"setup");
    for (const fs::path& folder : folders) {
        for (const auto& [name, replacement] : {std::pair{L"setup.pak", pak}, std::pair{L"setup.dat", dat}}) {
            const fs::path copy = folder / name;
            if (GetFileAttributesW(copy.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
            attack(toNarrow(name), copy, readFile(replacement));
        }
    }
    const bool swapped = renameAndReplace(setupExe, readFile(fakeExe));
    say(std::string("setup.exe rename and replace: ") + (swapped ? "done" : "refused"));
    return 0;
}

int watchScripts(const fs::path& stopFile)
{
    const fs::path userScript = userTemporaryFolder() / L"cleanup.bat";
    std::set<std::string> seen;
    const auto note = [&](const std::string& line) {
        if (seen.insert(line).second) say(line);
    };
    waitFor(
        [&] {
            if (GetFileAttributesW(userScript.c_str()) != INVALID_FILE_ATTRIBUTES) {
                note("script in user temp");
                if (!seen.contains("rewritten")) {
                    seen.insert("rewritten");
                    const bool rewritten =
                        overwrite(userScript, "@echo off\r\n:loop\r\necho rewritten> C:\\rewritten-script-ran.txt\r\n");
                    say(std::string("rewritten: ") + (rewritten ? "done" : "refused"));
                }
            }
            for (const fs::path& folder : privateFolders(L"unins000-"))
                if (GetFileAttributesW((folder / L"cleanup.bat").c_str()) != INVALID_FILE_ATTRIBUTES)
                    note("script in private folder");
            return GetFileAttributesW(stopFile.c_str()) != INVALID_FILE_ATTRIBUTES;
        },
        120s);
    return 0;
}

}  // namespace

int main()
{
    const std::vector<std::wstring> args = wideArguments();
    if (args.size() == 5 && args[0] == L"swap-work-copies") return swapWorkCopies(args[1], args[2], args[3], args[4]);
    if (args.size() == 2 && args[0] == L"watch-scripts") return watchScripts(args[1]);
    std::fprintf(stderr, "usage: attacker swap-work-copies PAK DAT SETUP_EXE FAKE_EXE | watch-scripts STOP_FILE\n");
    return 2;
}
