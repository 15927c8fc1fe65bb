// The start-up's helpers that need the system, called in this process.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "app/exit_codes.h"
#include "app/message_pump_win.h"
#include "app/module_win.h"
#include "app/run_files_win.h"
#include "app/work_copies_win.h"
#include "common/file_source_win.h"
#include "signed_fixtures.h"
#include "app/setup_state.h"
#include "app/startup_win.h"
#include "system/install_scope_win.h"
#include "programs_win.h"
#include "system/processes_win.h"

namespace fs = std::filesystem;

namespace {

// This program is win_startup_helpers.exe.
constexpr const wchar_t* ownBaseName = L"win_startup_helpers";

// A file to copy from, beside this program.
fs::path scratchSource()
{
    // Keeping the source beside the program keeps it out of the work folder, whose removal the
    // RunWorkFolder test checks.
    return fs::path(moduleDirectory()) / "startup-helpers-source.pak";
}

TEST(ModuleLocation, NamesThisProgram)
{
    const std::wstring path = modulePath();
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(moduleBaseName(), ownBaseName);
    // moduleDirectory carries no trailing separator, because adding one backslash and the name
    // must rebuild modulePath exactly.
    EXPECT_EQ(moduleDirectory() + L"\\" + ownBaseName + L".exe", path);
}

TEST(OwnExecutable, IsHeldSoThatItCannotBeReplacedAndReadsAsTheFile)
{
    // This handle stays open for the rest of the test, and every refusal below is checked while it
    // is held.
    const FileHandle own = openOwnExecutable();
    ASSERT_TRUE(own);
    const std::wstring path = modulePath();
    // A running program can be renamed and another file put at its path;
    // not while Setup holds it.
    EXPECT_FALSE(MoveFileW(path.c_str(), (path + L".renamed").c_str()));
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    // Even a writer that offers read and write sharing is refused while the program is held.
    const FileHandle writer(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer);
    // Reading through the held handle must give the same bytes as a fresh read by path.
    EXPECT_EQ(readWholeSource(heldFileSource(own.get())), readAll(path));
}

TEST(OwnExecutable, OnlyTheFileOfTheRunningImageCountsAsIt)
{
    const FileHandle own(CreateFileW(modulePath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
    // A new handle opened on the program's own path still counts as the running image.
    EXPECT_TRUE(isRunningImage(own.get()));
    // Another program of the same build, and a file that is no program.
    TempDir scratch;
    // This file has a program's extension but is not a program.
    writeAll(scratch / "not-a-program.exe", Bytes(5000, 'M'));
    // builtSetupExe comes from the same build, so coming from one build is not enough to match.
    for (const fs::path& other : {builtSetupExe(), scratch / "not-a-program.exe"}) {
        SCOPED_TRACE(other.string());
        const FileHandle file(
            CreateFileW(other.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        EXPECT_FALSE(isRunningImage(file.get()));
    }
}

TEST(RunWorkFolder, IsPrivateNewAndGoneWithTheFilesItHeld)
{
    ASSERT_TRUE(createRunWorkFolder(L"startup-helpers-"));
    const std::wstring folder = runWorkFolder();
    wchar_t windows[MAX_PATH] = {};
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    // runWorkFolder ends with a separator, which is why the copy path below is joined without one.
    // The first parent_path therefore only drops the empty last element, and the second reaches
    // Temp, so the prefixed folder sits directly inside Temp.
    EXPECT_EQ(fs::path(folder).parent_path().parent_path(), fs::path(windows) / "Temp");
    EXPECT_TRUE(fs::path(folder).parent_path().filename().wstring().starts_with(L"startup-helpers-"));
    ASSERT_TRUE(fs::is_directory(folder));

    const std::wstring copyPath = folder + L"setup.pak";
    writeAll(scratchSource(), bytesOf("package"));
    // holdUntilExit keeps the copy's handle for releaseRunFiles. A null handle means the copy
    // failed.
    const HANDLE copy = holdUntilExit(copyToWorkCopy(scratchSource().wstring(), copyPath));
    ASSERT_NE(copy, nullptr);
    // No handle holds this file, yet it must be gone along with the folder.
    writeAll(fs::path(folder) / "left-over.txt", bytesOf("x"));
    EXPECT_FALSE(RemoveDirectoryW(folder.c_str()));  // not while the copy is held

    // After this call both the held copy and the folder must have disappeared.
    releaseRunFiles();
    EXPECT_FALSE(fs::exists(copyPath));
    EXPECT_FALSE(fs::exists(folder));
    // The source lies outside the work folder, so the test removes it itself.
    fs::remove(scratchSource());
}

TEST(ProgramFiles, ComesFromTheSystem)
{
    wchar_t expected[MAX_PATH] = {};
    // A return of zero means the variable is unset, and then the test stops here.
    ASSERT_GT(GetEnvironmentVariableW(L"ProgramFiles", expected, MAX_PATH), 0u);
    // The comparison is exact, so the folder comes back as the variable's value with no separator
    // added.
    EXPECT_EQ(programFilesFolder(), expected);
    EXPECT_TRUE(fs::is_directory(programFilesFolder()));
}

LRESULT CALLBACK countingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // GWLP_USERDATA holds the address of the test's counter, and only WM_APP is counted, so other
    // messages the window receives leave the total alone.
    if (message == WM_APP) ++*reinterpret_cast<int*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(PumpPendingMessages, DispatchesEveryWaitingMessageAndTheQuitMessageToo)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = countingWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"PumpTestWindow";
    RegisterClassW(&windowClass);
    // With HWND_MESSAGE the window is message-only: it is never shown but still receives posted
    // messages.
    const WindowHandle window(CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                              nullptr, windowClass.hInstance, nullptr));
    ASSERT_TRUE(window);
    int dispatched = 0;
    SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dispatched));

    for (int i = 0; i < 3; ++i) PostMessageW(window.get(), WM_APP, 0, 0);
    // The quit message is queued after the three, and the empty-queue check below shows that the
    // pump dispatches past WM_QUIT instead of stopping there.
    PostQuitMessage(0);
    pumpPendingMessages();

    EXPECT_EQ(dispatched, 3);
    MSG left;
    // PM_NOREMOVE only looks, and any message still queued fails the test, WM_QUIT included.
    EXPECT_FALSE(PeekMessageW(&left, nullptr, 0, 0, PM_NOREMOVE)) << "message " << left.message << " left";
}

// The flows run the configuration's commands with this wait: a window of
// the waiting thread answers every message sent to it while a command runs,
// instead of hanging until it ends, and the command's result is as before.
TEST(WaitWithMessages, KeepsTheThreadsWindowsAnsweringWhileACommandRuns)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"CommandWaitTestWindow";
    RegisterClassW(&windowClass);
    const WindowHandle window(CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                              nullptr, windowClass.hInstance, nullptr));
    ASSERT_TRUE(window);

    std::atomic<bool> running{true};
    int probes = 0;
    int unanswered = 0;
    // WM_NULL is sent from another thread and waits up to 1000 ms for an answer, so a wait that
    // stops dispatching sent messages shows up as unanswered probes.
    std::thread prober([&] {
        while (running) {
            DWORD_PTR answer = 0;
            if (!SendMessageTimeoutW(window.get(), WM_NULL, 0, 0, SMTO_NORMAL, 1000, &answer)) ++unanswered;
            ++probes;
            Sleep(100);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const bool succeeded = runCommand("ping -n 4 127.0.0.1 > nul", "", waitWithMessages);
    const auto took = std::chrono::steady_clock::now() - start;
    // Exit code 5 is nonzero, so runCommand must report failure.
    const bool failed = !runCommand("exit 5", "", waitWithMessages);
    // The prober is stopped only after both commands, so its probes cover every wait.
    running = false;
    prober.join();

    EXPECT_TRUE(succeeded);
    EXPECT_TRUE(failed);
    // ping waits a second between its four echoes: the command did run.
    EXPECT_GE(took, std::chrono::seconds(2));
    // At least one probe proves the prober ran while the command was waiting.
    EXPECT_GT(probes, 0);
    EXPECT_EQ(unanswered, 0) << "of " << probes;
}

// Runs `body` through runReportingErrors on this thread while another thread
// answers the boxes it shows.
struct GuardedRun {
    int exitCode;
    // These are the boxes the watcher closed, in the order it saw them.
    std::vector<BoxSeen> boxes;
};

GuardedRun runGuarded(bool silent, const std::function<int()>& body)
{
    // verySilent is shared state, so it is set here and reset afterwards so that later tests do
    // not run silent.
    setupState.verySilent = silent;
    std::atomic<bool> done{false};
    std::vector<BoxSeen> boxes;
    std::thread watcher([&] {
        // The watcher closes this process's boxes until done is set. The 30-second limit keeps an
        // unanswered box from hanging the test.
        boxes = closeBoxesUntil(GetCurrentProcessId(), [&] { return done.load(); }, std::chrono::seconds(30));
    });
    const int exitCode = runReportingErrors(body);
    // done is set only after runReportingErrors returns, so boxes are closed during the whole run.
    done = true;
    watcher.join();
    setupState.verySilent = false;
    return {exitCode, boxes};
}

TEST(RunReportingErrors, NoExceptionLeavesAndTheUserIsToldUnlessSilent)
{
    struct Case {
        const char* name;
        bool silent;
        std::function<int()> body;
        int exitCode;
        std::vector<BoxSeen> boxes;
    };
    // The cases cover a plain exit code passing through, a standard exception's text shown as a
    // box, UTF-8 text arriving as the matching UTF-16, silence suppressing the box but not the
    // failure code, and a non-standard exception getting a fixed message.
    const Case cases[] = {
        {"exit code passes through", false, [] { return 1; }, 1, {}},
        {"standard exception", false, []() -> int { throw std::runtime_error("Disk on fire"); }, exitCodeFailure,
         {{L"Error", L"Disk on fire"}}},
        {"UTF-8 text", false, []() -> int { throw std::runtime_error("Fehler: \xC3\xBC"); }, exitCodeFailure,
         {{L"Error", L"Fehler: \u00FC"}}},
        {"silent", true, []() -> int { throw std::runtime_error("Disk on fire"); }, exitCodeFailure, {}},
        {"not a standard exception", false, []() -> int { throw 42; }, exitCodeFailure,
         {{L"Error", L"Setup cannot continue: an unexpected error occurred."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GuardedRun run = runGuarded(c.silent, c.body);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.boxes, c.boxes);
    }
}

}  // namespace
