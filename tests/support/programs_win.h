#pragma once

// Helpers of the Windows tests that run Setup as a separate program and
// answer its message boxes. Header-only and Windows-only: the portable
// support library never includes it.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process_win.h"
#include "common/handles_win.h"
#include "common/strings_win.h"

// setup.exe of the Windows tree this test belongs to: the tests are built in
// <tree>/tests and setup.exe in <tree> itself.
inline std::filesystem::path builtSetupExe()
{
    return thisProgramPath().parent_path().parent_path() / "setup.exe";
}

// mksetup.exe of the same tree, beside setup.exe.
inline std::filesystem::path builtMksetupExe()
{
    return builtSetupExe().parent_path() / "mksetup.exe";
}

// What a message box said.
struct BoxSeen {
    std::wstring caption;
    std::wstring text;
    bool operator==(const BoxSeen&) const = default;
};

// For readable test failures.
inline void PrintTo(const BoxSeen& box, std::ostream* out)
{
    *out << "box \"" << toNarrow(box.caption) << "\": \"" << toNarrow(box.text) << "\"";
}

// The standard dialog windows that process `processId` shows now.
inline std::vector<HWND> messageBoxesOf(DWORD processId)
{
    struct Search {
        DWORD processId;
        std::vector<HWND> found;
    } search{processId, {}};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t className[16] = {};
            GetClassNameW(window, className, 16);
            if (owner == s.processId && std::wstring(className) == L"#32770" && IsWindowVisible(window))
                s.found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Reads a message box's caption and text (the text is the static control
// 0xFFFF), then presses its OK button.
inline BoxSeen readAndCloseBox(HWND box)
{
    BoxSeen seen;
    wchar_t buffer[1024] = {};
    GetWindowTextW(box, buffer, 1024);
    seen.caption = buffer;
    buffer[0] = L'\0';
    GetDlgItemTextW(box, 0xFFFF, buffer, 1024);
    seen.text = buffer;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return seen;
}

// Closes, once each, the boxes of `processId` that appear until `done`
// answers true or the time is up; returns what they said, in order.
template <typename Done>
std::vector<BoxSeen> closeBoxesUntil(DWORD processId, Done done, std::chrono::seconds limit)
{
    std::vector<BoxSeen> seen;
    std::set<HWND> handled;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        for (HWND box : messageBoxesOf(processId))
            if (handled.insert(box).second) seen.push_back(readAndCloseBox(box));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return seen;
}

struct ProgramRun {
    bool started = false;
    bool finished = false;  // false: it did not end in time and was killed
    DWORD exitCode = 0;
    std::vector<BoxSeen> boxes;
};

// Answers every message box of a started process until it ends; ends it
// when it runs longer than `limit`.
inline ProgramRun superviseRun(const KernelHandle& process, std::chrono::seconds limit)
{
    ProgramRun run;
    run.started = static_cast<bool>(process);
    if (!run.started) return run;
    const auto ended = [&] { return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; };
    run.boxes = closeBoxesUntil(GetProcessId(process.get()), ended, limit);
    run.finished = ended();
    if (!run.finished) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
    }
    GetExitCodeProcess(process.get(), &run.exitCode);
    return run;
}

// Runs `program` with `arguments`, answering every message box it shows,
// and waits for it to end.
inline ProgramRun runProgram(const std::filesystem::path& program, const std::wstring& arguments,
                             std::chrono::seconds limit = std::chrono::seconds(60))
{
    return superviseRun(startProcess(program, arguments).handle, limit);
}

// Runs the test that `gtestFilter` selects in a child of this program in
// `role`, answering its message boxes; its output goes to `outputFile` when
// one is given.
inline ProgramRun runTestChild(const std::string& gtestFilter, const std::wstring& role,
                               const std::filesystem::path& outputFile = {},
                               std::chrono::seconds limit = std::chrono::seconds(60))
{
    return superviseRun(startTestChild(gtestFilter, role, outputFile), limit);
}
