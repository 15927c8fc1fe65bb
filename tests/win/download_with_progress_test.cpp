#include "net/download_with_progress_win.h"

#include "app/download_failure_win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>

#include "app/setup_state.h"
#include "common/build_info.h"
#include "common/handles_win.h"
#include "common/strings_win.h"
#include "test_body.h"
#include "test_http_server_win.h"
#include "gui_test_win.h"
#include "programs_win.h"
#include "test_paths.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string agent = "NetTest/1.0 (progress)";

// What the progress window showed, seen from inside the calling thread: a
// message hook on this thread sees every status line the window is given
// (from this thread or the worker) and the window's destruction.
struct StatusLine {
    std::string text;
    bool windowVisible;
    Clock::time_point shownAt;
};

struct WindowRecord {
    std::vector<StatusLine> lines;
    bool windowEverVisible = false;
    // When the window started to go: hidden as DestroyWindow begins, or
    // destroyed. (Under Xvfb without a window manager Wine then waits about two
    // seconds for the X server before WM_DESTROY arrives.)
    std::optional<Clock::time_point> closedAt;
};

WindowRecord* activeRecord = nullptr;

bool isProgressWindow(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return std::wstring(name) == L"ProgressWindowClass";
}

LRESULT CALLBACK recordWindowMessages(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && activeRecord) {
        const HWND parent = GetParent(message->hwnd);
        if (message->message == WM_SETTEXT && parent && isProgressWindow(parent)) {
            const bool visible = IsWindowVisible(parent);
            activeRecord->lines.push_back(
                {toNarrow(reinterpret_cast<const wchar_t*>(message->lParam)), visible, Clock::now()});
        }
        if (isProgressWindow(message->hwnd)) {
            if (IsWindowVisible(message->hwnd)) activeRecord->windowEverVisible = true;
            const bool hiding = message->message == WM_WINDOWPOSCHANGING &&
                                (reinterpret_cast<const WINDOWPOS*>(message->lParam)->flags & SWP_HIDEWINDOW);
            if ((hiding || message->message == WM_DESTROY) && !activeRecord->closedAt) {
                activeRecord->closedAt = Clock::now();
            }
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

class WindowRecorder {
public:
    WindowRecorder()
        : hook_(SetWindowsHookExW(WH_CALLWNDPROC, recordWindowMessages, nullptr, GetCurrentThreadId()))
    {
        activeRecord = &record;
    }
    ~WindowRecorder()
    {
        hook_.reset();
        activeRecord = nullptr;
    }

    WindowRecord record;

private:
    HookHandle hook_;
};

struct DownloadRun {
    bool result;
    WindowRecord window;
    bool quitPosted;
};

DownloadRun runDownload(const std::string& file, const std::string& url, const std::string& statusText, bool verySilent,
                        std::uint64_t maxFileBytes = 0)
{
    setupState.userAgent = agent;
    setupState.verySilent = verySilent;
    WindowRecorder recorder;
    const bool result = downloadFileWithProgress(file, url, statusText, maxFileBytes);
    MSG quit;
    const bool quitPosted = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    return {result, recorder.record, quitPosted};
}

std::string fileText(const fs::path& file)
{
    const Bytes bytes = readAll(file);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> textsOf(const WindowRecord& window)
{
    std::vector<std::string> texts;
    for (const auto& line : window.lines) texts.push_back(line.text);
    return texts;
}

// The closing line stays until the window goes, for two seconds.
void expectClosingLine(const WindowRecord& window, const std::string& text)
{
    ASSERT_FALSE(window.lines.empty());
    EXPECT_EQ(window.lines.back().text, text);
    ASSERT_TRUE(window.closedAt);
    const auto held = *window.closedAt - window.lines.back().shownAt;
    EXPECT_GE(held, std::chrono::milliseconds(1990));
    EXPECT_LT(held, std::chrono::milliseconds(2500));
}

TEST(DownloadFileWithProgress, ShowsPercentAndSpeedThenVerifying)
{
    auto& server = testHttpServer();
    TempDir dir;
    const std::string statusText = "Downloading setup files... ";

    const DownloadRun run = runDownload((dir / "setup.pak").string(),
                                server.url("/body/640000?piece=40000&pause=100&tag=window"), statusText, false);

    EXPECT_TRUE(run.result);
    const Bytes written = readAll(dir / "setup.pak");
    EXPECT_EQ(std::string(written.begin(), written.end()), testBody(640000));
    const auto texts = textsOf(run.window);
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts.front(), statusText);
    const std::regex progressLine(R"(Downloading setup files\.\.\. (\d+)% - (\d+) KB/s)");
    int previousPercent = -1;
    for (std::size_t i = 1; i + 1 < texts.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(texts[i], match, progressLine)) << texts[i];
        const int percent = std::stoi(match[1]);
        EXPECT_GE(percent, previousPercent);
        previousPercent = percent;
        EXPECT_GT(std::stoi(match[2]), 0) << texts[i];  // a real speed: the body takes 1.5 s
    }
    EXPECT_EQ(previousPercent, 100);
    expectClosingLine(run.window, "Verifying download...");
    for (const auto& line : run.window.lines) EXPECT_TRUE(line.windowVisible) << line.text;
    EXPECT_TRUE(run.quitPosted);

    // The download runs as Setup's own: its agent string and the cache block.
    const auto requests = server.requestsTo("/body/640000?piece=40000&pause=100&tag=window");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headerValues("User-Agent"), std::vector<std::string>{agent});
    EXPECT_EQ(requests[0].headerValues("Cache-Control"), std::vector<std::string>{"no-cache, no-store, must-revalidate"});
}

TEST(DownloadFileWithProgress, KeepsItsPercentageAcrossAResume)
{
    TempDir dir;
    const std::string statusText = "Downloading setup files... ";

    const DownloadRun run = runDownload((dir / "setup.pak").string(),
                                        testHttpServer().url("/ranged/1500000?cuts=500000,1000000&pace=100&tag=window"),
                                        statusText, false);

    EXPECT_TRUE(run.result);
    const Bytes written = readAll(dir / "setup.pak");
    EXPECT_EQ(std::string(written.begin(), written.end()), testBody(1500000));
    const auto texts = textsOf(run.window);
    ASSERT_GE(texts.size(), 5u);
    const std::regex progressLine(R"(Downloading setup files\.\.\. (\d+)% - \d+ KB/s)");
    int previousPercent = -1;
    bool sawTheMiddle = false;
    for (std::size_t i = 1; i + 1 < texts.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(texts[i], match, progressLine)) << texts[i];  // never kilobytes
        const int percent = std::stoi(match[1]);
        EXPECT_GE(percent, previousPercent) << texts[i];  // never back to 0
        if (percent > 40 && percent < 60) sawTheMiddle = true;
        previousPercent = percent;
    }
    EXPECT_TRUE(sawTheMiddle);  // the window was watching across the cuts
    EXPECT_EQ(previousPercent, 100);
    expectClosingLine(run.window, "Verifying download...");
}

// The parts an upgrade fetches, one range request each, in one window that
// counts the bytes of all of them: its percentage never falls back as the
// next part starts, and reaches 100 with the last.
TEST(DownloadPartsWithProgress, CountsTheBytesOfAllPartsAsOneDownload)
{
    setupState.userAgent = agent;
    setupState.verySilent = false;
    TempDir dir;
    const fs::path path = dir / "setup.pieces";
    const FileHandle held(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    const std::vector<FilePart> parts = {{0, 300000, 1500000}, {600000, 300000, 1500000}, {1200000, 300000, 1500000}};
    const std::string statusText = "Downloading setup files... ";
    WindowRecorder recorder;

    const bool result = downloadPartsWithProgress(path.string(), held.get(),
                                                  testHttpServer().url("/ranged/1500000?pace=200&tag=parts"), statusText,
                                                  parts);

    EXPECT_TRUE(result);
    const std::string body = testBody(1500000);
    EXPECT_EQ(fileText(path), body.substr(0, 300000) + body.substr(600000, 300000) + body.substr(1200000, 300000));
    const auto texts = textsOf(recorder.record);
    ASSERT_GE(texts.size(), 5u);
    const std::regex progressLine(R"(Downloading setup files\.\.\. (\d+)% - \d+ KB/s)");
    int previousPercent = -1;
    bool sawTheMiddle = false;
    for (std::size_t i = 1; i + 1 < texts.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(texts[i], match, progressLine)) << texts[i];
        const int percent = std::stoi(match[1]);
        EXPECT_GE(percent, previousPercent) << texts[i];
        if (percent > 34 && percent < 66) sawTheMiddle = true;  // the second part, counted after the first
        previousPercent = percent;
    }
    EXPECT_TRUE(sawTheMiddle) << testing::PrintToString(texts);
    EXPECT_EQ(previousPercent, 100);
    expectClosingLine(recorder.record, "Verifying download...");
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

TEST(DownloadPartsWithProgress, AServerThatIgnoresRangesFailsIt)
{
    setupState.userAgent = agent;
    setupState.verySilent = true;
    TempDir dir;
    const fs::path path = dir / "setup.pieces";
    const FileHandle held(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);

    EXPECT_FALSE(downloadPartsWithProgress(path.string(), held.get(),
                                           testHttpServer().url("/ranged/600000?ranges=ignore&tag=parts-ignored"),
                                           "Downloading setup files... ", {{1000, 5000, 600000}}));

    EXPECT_EQ(fs::file_size(path), 0u);  // nothing of the whole file was written
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

TEST(DownloadFileWithProgress, ARefusedFileShowsWhyAndIsDeleted)
{
    TempDir dir;

    const DownloadRun run = runDownload((dir / "setup.dat").string(), testHttpServer().url("/body/3000000?sized=0"),
                                        "Initializing setup... ", true, 1 << 20);

    EXPECT_FALSE(run.result);
    expectClosingLine(run.window, "Download failed: the file is larger than 1 MB");
    EXPECT_FALSE(fs::exists(dir / "setup.dat"));
}

TEST(DownloadFileWithProgress, WithoutSizeShowsKilobytes)
{
    TempDir dir;
    const std::string statusText = "Initializing setup... ";

    const DownloadRun run = runDownload((dir / "setup.dat").string(),
                                testHttpServer().url("/body/300000?sized=0&piece=30000&pause=100"), statusText, false);

    EXPECT_TRUE(run.result);
    const auto texts = textsOf(run.window);
    ASSERT_GE(texts.size(), 4u);
    const std::regex kilobyteLine(R"(Initializing setup\.\.\. (\d+) KB - (\d+) KB/s)");
    for (std::size_t i = 1; i + 1 < texts.size(); ++i) {
        EXPECT_TRUE(std::regex_match(texts[i], kilobyteLine)) << texts[i];
    }
    EXPECT_TRUE(texts[texts.size() - 2].starts_with(statusText + "292 KB - ")) << texts[texts.size() - 2];
    expectClosingLine(run.window, "Verifying download...");
}

TEST(DownloadFileWithProgress, SilentlyKeepsTheWindowHiddenAndStillWaits)
{
    TempDir dir;
    const std::string statusText = "Downloading setup files... ";

    const DownloadRun run = runDownload((dir / "setup.pak").string(), testHttpServer().url("/body/1000"), statusText, true);

    EXPECT_TRUE(run.result);
    // A body under 250 ms gets only the closing report, at speed 0.
    EXPECT_EQ(textsOf(run.window),
              (std::vector<std::string>{statusText, statusText + "100% - 0 KB/s", "Verifying download..."}));
    EXPECT_FALSE(run.window.windowEverVisible);
    for (const auto& line : run.window.lines) EXPECT_FALSE(line.windowVisible) << line.text;
    expectClosingLine(run.window, "Verifying download...");
}

struct FailureCase {
    const char* name;
    std::string target;  // on the test server, or a whole URL
    std::string closingLine;
};

class DownloadFileWithProgressFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(DownloadFileWithProgressFailure, ShowsWhyAndReturnsFalse)
{
    TempDir dir;
    const std::string& target = GetParam().target;
    const std::string url = target.starts_with("/") ? testHttpServer().url(target) : target;

    const DownloadRun run = runDownload((dir / "setup.pak").string(), url, "Downloading setup files... ", false);

    EXPECT_FALSE(run.result);
    expectClosingLine(run.window, GetParam().closingLine);
    EXPECT_FALSE(fs::exists(dir / "setup.pak"));
}

const std::string longHostUrl = "https://" + std::string(300, 'h') + "/installers/vexo.pak";

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadFileWithProgressFailure,
    testing::Values(FailureCase{"notFound", "/status/404", "HTTP error: 404"},
                    // Cut at the same place every time: the resumes run out.
                    FailureCase{"cutOff", "/body/400000?cut=100000", "Download failed!"},
                    FailureCase{"unparsableUrl", longHostUrl, "Failed to parse URL: " + longHostUrl}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- exitOnDownloadFailure, seen from outside the process ------------------

TEST(ExitOnDownloadFailure, InChild)
{
    if (!isChildRun()) GTEST_SKIP() << "runs in the child processes of the ExitOnDownloadFailure tests";
    setupState.verySilent = testChildRole() == L"very silent";
    exitOnDownloadFailure();
}

struct ExitCase {
    const char* name;
    bool verySilent;
    std::vector<BoxSeen> boxes;
};

class ExitOnDownloadFailureRun : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitOnDownloadFailureRun, EndsTheProcessWithMinusOne)
{
    const ProgramRun run =
        runTestChild("ExitOnDownloadFailure.InChild", GetParam().verySilent ? L"very silent" : L"shown");

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0xFFFFFFFFu);
    EXPECT_EQ(run.boxes, GetParam().boxes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExitOnDownloadFailureRun,
    testing::Values(ExitCase{"loud", false,
                             {{L"Error", toWide(std::string("Download failed!\nPlease try later, or visit ") +
                                                defaultServerHost + " to contact support.")}}},
                    ExitCase{"silent", true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
