// Metric events against the native test HTTP server: the exact request, the
// "metric" switch, and what Setup does with each kind of reply. Replies that
// end the process or show a box are run in a child copy of this program.
// Scopes: machine user
#include "app/exit_setup_win.h"
#include "app/message_pump_win.h"
#include "app/setup_state.h"
#include "common/strings_win.h"
#include "telemetry/metric_sender_win.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "child_process_win.h"
#include "programs_win.h"
#include "test_http_server_win.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {

const std::string testUserAgent = "Setup/1.1 (Windows 10 Build 18362; x64; en-US)";

void prepareState(const std::string& metricsUrl, bool metricsEnabled, bool verySilent = false)
{
    setupState.metricsEnabled = metricsEnabled;
    setupState.metricsUrl = metricsUrl;
    setupState.verySilent = verySilent;
    setupState.productName = "Vexo";
    setupState.machineId = "anon-0123456789ABCDEF0123456789ABCDEF";
    setupState.userAgent = testUserAgent;
}

std::string percentEncoded(const std::string& text)
{
    std::string encoded;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    return encoded;
}

// Waits until `count` requests have reached `target`.
std::vector<RecordedRequest> waitForRequests(const std::string& target, size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    auto requests = testHttpServer().requestsTo(target);
    while (requests.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        requests = testHttpServer().requestsTo(target);
    }
    return requests;
}

}  // namespace

TEST(MetricEvent, PostsTheExactBodyWithSetupsHeaders)
{
    prepareState(testHttpServer().url("/installers/metrics?exact"), true);
    setupState.productName = "Vex\xC3\xB6 \"Pro\"";
    sendMetricEvent(5, /*asynchronous=*/false);

    const auto requests = testHttpServer().requestsTo("/installers/metrics?exact");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body,
              "{\"event\":5,\"prod\":\"Vex\xC3\xB6 \\\"Pro\\\"\",\"uuid\":\"anon-0123456789ABCDEF0123456789ABCDEF\"}");
    EXPECT_EQ(requests[0].headerValues("User-Agent"), std::vector<std::string>{testUserAgent});
    EXPECT_EQ(requests[0].headerValues("Content-Type"), std::vector<std::string>{"application/json"});
}

TEST(MetricEvent, AsynchronousEventArrivesWithoutHoldingUpTheCaller)
{
    prepareState(testHttpServer().url("/installers/metrics?async"), true);
    sendMetricEvent(7, /*asynchronous=*/true);
    const auto requests = waitForRequests("/installers/metrics?async", 1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "{\"event\":7,\"prod\":\"Vexo\",\"uuid\":\"anon-0123456789ABCDEF0123456789ABCDEF\"}");
}

TEST(MetricEvent, NothingIsSentWhileMetricsAreOff)
{
    prepareState(testHttpServer().url("/installers/metrics?off"), false);
    sendMetricEvent(9, false);
    sendMetricEvent(8, true);
    // Let a wrongly started thread arrive, then a marker event shows the log is current.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    prepareState(testHttpServer().url("/installers/metrics?marker"), true);
    sendMetricEvent(1, false);
    ASSERT_EQ(testHttpServer().requestsTo("/installers/metrics?marker").size(), 1u);
    EXPECT_TRUE(testHttpServer().requestsTo("/installers/metrics?off").empty());
}

// A child that ends by itself ends with 7; one ended by a reply, with 0.
constexpr DWORD childFinishedNormally = 7;
// A reply that ends a run before its work is done ends it as a failure: what
// started Setup must not count a product that was never installed as done.
constexpr DWORD endedUnfinished = 0xFFFFFFFF;

// ---- The queue, seen from a child: the wait at the end draws on an allowance
// for the whole process, which this test program must not spend -----------

// The child sends the events its role names ("CODES|URL", codes separated by
// commas, "s" after a code for a synchronous one), waits for them as Setup
// does before it ends, writes how long that took and ends with exit code 7
// (with "hold" among the codes, only ten seconds later: time for a reply to
// end it first).
TEST(MetricQueueChild, SendsThenWaits)
{
    const std::string role = toNarrow(testChildRole());
    if (role.empty()) GTEST_SKIP() << "runs only as the child of the queue tests";
    prepareState(role.substr(role.find('|') + 1), true);
    const auto start = std::chrono::steady_clock::now();
    std::stringstream codes(role.substr(0, role.find('|')));
    bool hold = false;
    for (std::string code; std::getline(codes, code, ',');) {
        if (code == "hold") hold = true;
        else sendMetricEvent(std::stoi(code), !code.ends_with("s"));
    }
    waitForPendingMetricEvents();
    if (hold) Sleep(10000);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("elapsed=%lld\n", static_cast<long long>(elapsed.count()));
    std::fflush(stdout);
    ExitProcess(childFinishedNormally);
}

namespace {

struct QueueRun {
    DWORD exitCode = 0;
    long long elapsedMs = -1;  // the child's time from the first event to the end of its wait
};

QueueRun runQueueChild(const std::string& codes, const std::string& metricsUrl, const fs::path& output)
{
    const KernelHandle child =
        startTestChild("MetricQueueChild.SendsThenWaits", toWide(codes + "|" + metricsUrl), output);
    QueueRun run;
    run.exitCode = waitForExitCode(child.get(), 60000);
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("elapsed=")) run.elapsedMs = std::stoll(line.substr(8));
    }
    return run;
}

std::vector<std::string> eventCodesAt(const std::string& target)
{
    std::vector<std::string> codes;
    for (const auto& request : testHttpServer().requestsTo(target)) {
        const auto at = request.body.find("\"event\":") + 8;
        codes.push_back(request.body.substr(at, request.body.find(',', at) - at));
    }
    return codes;
}

}  // namespace

// Sent one after another from one queue, the events reach the server in the
// order they were reported, and the wait at the end lets the last of them
// out before the process goes.
TEST(MetricQueue, DeliversEveryEventInOrderBeforeTheProcessEnds)
{
    TempDir scratch;
    const std::string target = "/installers/metrics?order";
    const QueueRun run = runQueueChild("5,0,7,1,3,8,2,9s,4,6,10,11,12", testHttpServer().url(target),
                                       scratch / "child.txt");

    EXPECT_EQ(run.exitCode, childFinishedNormally);
    EXPECT_EQ(eventCodesAt(target),
              (std::vector<std::string>{"5", "0", "7", "1", "3", "8", "2", "9", "4", "6", "10", "11", "12"}));
}

struct UnreachableCase {
    const char* name;
    std::function<std::string()> metricsUrl;
    long long minimumMs;
    long long maximumMs;
};

class MetricQueueUnreachable : public testing::TestWithParam<UnreachableCase> {};

// A server that never answers costs two seconds in all, however many events
// wait for it, the synchronous one included; one that refuses at once
// costs nothing.
TEST_P(MetricQueueUnreachable, HoldsTheEndAtMostTwoSeconds)
{
    TempDir scratch;
    const QueueRun run = runQueueChild("5,1,7,9s,4", GetParam().metricsUrl(), scratch / "child.txt");

    EXPECT_EQ(run.exitCode, childFinishedNormally);
    EXPECT_GE(run.elapsedMs, GetParam().minimumMs);
    EXPECT_LE(run.elapsedMs, GetParam().maximumMs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MetricQueueUnreachable,
    testing::Values(
        UnreachableCase{"silentServer",
                        [] { return testHttpServer().url("/files/metrics=silent/installers/metrics"); }, 1950, 2600},
        UnreachableCase{"closedPort",
                        [] { return "http://127.0.0.1:" + std::to_string(unusedLocalPort()) + "/installers/metrics"; },
                        0, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply that ends Setup is read on the sender thread, which cannot wait
// for itself: the ending waits elsewhere, and the events queued behind the
// reply still go out first.
TEST(MetricQueue, AReplyThatEndsSetupLetsTheQueuedEventsOutFirst)
{
    TempDir scratch;
    const std::string target = "/reply?body=" + percentEncoded(R"({"action":1})") + "&tag=ends";
    const QueueRun run = runQueueChild("hold,5,1,7,3", testHttpServer().url(target), scratch / "child.txt");

    EXPECT_EQ(run.exitCode, endedUnfinished);  // ended by the reply, not by the child
    EXPECT_EQ(eventCodesAt(target), (std::vector<std::string>{"5", "1", "7", "3"}));
}

// The child (role: the metrics URL) reports an event whose reply ends Setup,
// then goes on with a step of two seconds that must not be cut off, prints
// "step done" and rests with its messages, where the end is taken; "rested"
// and exit code 7 only when nothing ended it there.
TEST(MetricRestChild, WorksThenRests)
{
    const std::string metricsUrl = toNarrow(testChildRole());
    if (metricsUrl.empty()) GTEST_SKIP() << "runs only as the child of the hand-over test";
    prepareState(metricsUrl, true);
    sendMetricEvent(5, true);
    Sleep(2000);  // a step of the flow, away from any message pump
    std::printf("step done\n");
    std::fflush(stdout);
    pauseWithMessages(std::chrono::seconds(10));
    std::printf("rested\n");
    std::fflush(stdout);
    ExitProcess(childFinishedNormally);
}

// A reply to an asynchronous event arrives on a thread of its own while the
// main thread is in the middle of a step: Setup ends once that step is done,
// where the main thread rests, not half-way through it.
TEST(MetricQueue, AReplyThatEndsSetupWaitsForTheMainThreadsStep)
{
    TempDir scratch;
    const std::string target = "/reply?body=" + percentEncoded(R"({"action":1})") + "&tag=rest";
    const ProgramRun run =
        runTestChild("MetricRestChild.WorksThenRests", toWide(testHttpServer().url(target)), scratch / "child.txt");

    std::ifstream in(scratch / "child.txt");
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(run.exitCode, endedUnfinished);
    EXPECT_NE(output.find("step done"), std::string::npos) << output;
    EXPECT_EQ(output.find("rested"), std::string::npos) << output;
    EXPECT_EQ(eventCodesAt(target), (std::vector<std::string>{"5"}));
}

// ---- Replies, seen from outside the posting process ------------------------

namespace {

// Stands in for the web browser while it lives: the "open" command of the
// http and https schemes becomes helper_url_opener.exe, which appends every
// URL it is given to a log, so that no real browser ever starts. Wine 8 looks
// the command up in HKLM\Software\Classes, which is all its
// HKEY_CLASSES_ROOT holds (Windows would look in HKCU\Software\Classes
// first); the test prefix's own commands (winebrowser, which would hand the
// URL to the Linux desktop) are put back afterwards.
class WebPageOpener {
public:
    explicit WebPageOpener(fs::path log) : log_(std::move(log))
    {
        const fs::path opener = builtSetupExe().parent_path() / "tests" / "helper_url_opener.exe";
        const std::wstring command = L"\"" + opener.wstring() + L"\" \"" + log_.wstring() + L"\" \"%1\"";
        for (Scheme& scheme : schemes_) {
            DWORD size = sizeof(scheme.saved);
            scheme.hadValue = RegGetValueW(HKEY_LOCAL_MACHINE, scheme.key, nullptr, RRF_RT_ANY | RRF_NOEXPAND,
                                           &scheme.savedType, scheme.saved, &size) == ERROR_SUCCESS;
            scheme.savedSize = size;
            set_ = set_ && RegSetKeyValueW(HKEY_LOCAL_MACHINE, scheme.key, nullptr, REG_SZ, command.c_str(),
                                           static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) ==
                               ERROR_SUCCESS;
        }
    }
    ~WebPageOpener()
    {
        for (const Scheme& scheme : schemes_) {
            if (scheme.hadValue) {
                RegSetKeyValueW(HKEY_LOCAL_MACHINE, scheme.key, nullptr, scheme.savedType, scheme.saved,
                                scheme.savedSize);
            } else {
                RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, scheme.key, nullptr);
            }
        }
    }
    WebPageOpener(const WebPageOpener&) = delete;
    WebPageOpener& operator=(const WebPageOpener&) = delete;

    bool registered() const { return set_; }

    // The URLs opened so far, in order.
    std::vector<std::string> opened() const
    {
        std::ifstream in(log_, std::ios::binary);
        std::vector<std::string> urls;
        for (std::string line; std::getline(in, line);) urls.push_back(line);
        return urls;
    }

    // Waits until `url` has been opened (the shell starts the opener on its own).
    bool waitFor(const std::string& url) const
    {
        for (int i = 0; i < 200; ++i) {
            const auto urls = opened();
            if (std::find(urls.begin(), urls.end(), url) != urls.end()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    struct Scheme {
        const wchar_t* key;
        bool hadValue = false;
        DWORD savedType = REG_SZ;
        BYTE saved[4096] = {};
        DWORD savedSize = 0;
    };
    fs::path log_;
    Scheme schemes_[2] = {{L"Software\\Classes\\https\\shell\\open\\command"},
                          {L"Software\\Classes\\http\\shell\\open\\command"}};
    bool set_ = true;
};

}  // namespace

// The child posts one synchronous event to the URL in its role ("shown|URL",
// "silent|URL", or "complete|URL": shown, with the run's work done) and then
// ends with exit code 7, unless the reply ended it first (exit code -1, or
// 0 once the work is done).

TEST(MetricReplyChild, PostsOneEvent)
{
    const std::wstring role = testChildRole();
    if (role.empty()) GTEST_SKIP() << "runs only as the child of the reply tests";
    const std::string text = toNarrow(role);
    const bool silent = text.starts_with("silent|");
    prepareState(text.substr(text.find('|') + 1), true, silent);
    if (text.starts_with("complete|")) markRunComplete();
    sendMetricEvent(1, false);
    ExitProcess(childFinishedNormally);
}

namespace {

struct ReplyRun {
    DWORD exitCode = 0;
    std::vector<BoxSeen> boxes;
};

ReplyRun runChildAgainst(const std::string& metricsUrl, bool silent, const fs::path& output, bool complete = false)
{
    const std::string mode = complete ? "complete|" : silent ? "silent|" : "shown|";
    const ProgramRun run = runTestChild("MetricReplyChild.PostsOneEvent", toWide(mode + metricsUrl), output);
    return {run.exitCode, run.boxes};
}

struct ReplyCase {
    const char* name;
    std::string reply;  // empty: metricsUrl is given instead
    std::string metricsUrl;
    bool silent;
    std::vector<BoxSeen> boxes;
    bool opensUrl;
    DWORD exitCode;
    bool complete = false;  // the run's work is done before the event is sent
};

}  // namespace

TEST(MetricReply, DoesWhatTheReplyAsksInOrder)
{
    TempDir scratch;
    const WebPageOpener browser(scratch / "opened.log");
    ASSERT_TRUE(browser.registered());
    // Each case opens its own web page, found in the opener's log.
    int caseNumber = 0;
    const auto pageOf = [](int number) { return "https://vexo.example/case-" + std::to_string(number); };
    const auto openerFor = [&](int number) { return "\"" + pageOf(number) + "\""; };

    const ReplyCase cases[] = {
        {"msg alone: caption Message", R"({"msg":"Hello"})", "", false, {{L"Message", L"Hello"}}, false, 7},
        {"title and icon", R"({"msg":"Hi","title":"Notice","icon_type":"warning"})", "", false,
         {{L"Notice", L"Hi"}}, false, 7},
        {"non-ASCII texts shown as UTF-16", "{\"msg\":\"Gr\xC3\xBC\xC3\x9F" "e\",\"title\":\"\xC3\x9C\"}", "", false,
         {{L"\u00DC", L"Gr\u00FC\u00DFe"}}, false, 7},
        {"silent: no box", R"({"msg":"Hello"})", "", true, {}, false, 7},
        {"url then action 1 ends unfinished", "{\"url\":" + openerFor(5) + ",\"action\":1}", "", false, {}, true,
         endedUnfinished},
        {"action 1 after the box", R"({"msg":"Bye","action":1})", "", false, {{L"Message", L"Bye"}}, false,
         endedUnfinished},
        {"action 1 in silent mode", R"({"msg":"Bye","action":1})", "", true, {}, false, endedUnfinished},
        {"action 1.0 only opens", "{\"url\":" + openerFor(8) + ",\"action\":1.0}", "", false, {}, true, 7},
        {"action true only opens", "{\"url\":" + openerFor(9) + ",\"action\":true}", "", false, {}, true, 7},
        {"numeric title stops before box and action",
         "{\"url\":" + openerFor(10) + R"(,"msg":"Hi","title":5,"action":1})", "", false, {}, true, 7},
        {"array does nothing", "[{\"url\":" + openerFor(11) + ",\"action\":1}]", "", false, {}, false, 7},
        {"plain text does nothing", "not json", "", false, {}, false, 7},
        {"204 does nothing", "", testHttpServer().url("/status/204"), false, {}, false, 7},
        {"no server does nothing", "", "http://127.0.0.1:" + std::to_string(unusedLocalPort()) + "/installers/metrics",
         false, {}, false, 7},
        {"action 1 once the work is done ends with 0", R"({"msg":"Bye","action":1})", "", false,
         {{L"Message", L"Bye"}}, false, 0, true},
    };
    for (const auto& c : cases) {
        ++caseNumber;
        SCOPED_TRACE(c.name);
        const std::string metricsUrl =
            c.reply.empty() ? c.metricsUrl : testHttpServer().url("/reply?body=" + percentEncoded(c.reply));
        const ReplyRun run = runChildAgainst(metricsUrl, c.silent,
                                             scratch / ("child-" + std::to_string(caseNumber) + ".txt"), c.complete);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.boxes, c.boxes);
        if (c.opensUrl) {
            EXPECT_TRUE(browser.waitFor(pageOf(caseNumber)));
        }
    }
    // A reply that must not open anything had its chance by now.
    EXPECT_EQ(browser.opened(), (std::vector<std::string>{pageOf(5), pageOf(8), pageOf(9), pageOf(10)}));
}

// A reply made by an attacker (a collector broken into, a network on the way)
// names something for the shell to open. Only a web page is opened; a script,
// a program, a UNC name or a file: URL is not, while the box and the action
// of the same reply still happen.
TEST(MetricReply, OpensOnlyWebPages)
{
    TempDir scratch;
    const WebPageOpener browser(scratch / "opened.log");
    ASSERT_TRUE(browser.registered());
    // Each script leaves its own marker when it runs; the program (a copy of
    // helper_system_child.exe) leaves "evil.exe.ran".
    const auto scriptFor = [&](int number) {
        const fs::path script = scratch / ("evil-" + std::to_string(number) + ".bat");
        writeText(script, "@echo ran> \"" + (scratch / ("ran-" + std::to_string(number) + ".txt")).string() + "\"\r\n");
        return script;
    };
    const auto withSlashes = [](const fs::path& path) {
        std::string text = path.string();
        for (auto& c : text) if (c == '\\') c = '/';
        return text;
    };
    const fs::path program = scratch / "evil.exe";
    fs::copy_file(builtSetupExe().parent_path() / "tests" / "helper_system_child.exe", program);
    // The script through the machine's administrative share: \\127.0.0.1\C$\...
    const std::string uncName = R"(\\127.0.0.1\)" + scriptFor(3).string().replace(1, 1, "$");

    struct AttackCase {
        const char* name;
        std::string url;
    };
    const AttackCase attacks[] = {
        {"script", scriptFor(1).string()},
        {"script with slashes, quoted", "\"" + withSlashes(scriptFor(2)) + "\""},
        {"UNC name", uncName},
        {"file: URL", "file:///" + withSlashes(scriptFor(4))},
        {"program", program.string()},
    };
    const auto runReply = [&](const std::string& url, int number) {
        const std::string reply = nlohmann::json{{"url", url}, {"msg", "Hi"}, {"action", 1}}.dump();
        return runChildAgainst(testHttpServer().url("/reply?body=" + percentEncoded(reply)), false,
                               scratch / ("child-" + std::to_string(number) + ".txt"));
    };
    int number = 0;
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.name);
        const ReplyRun run = runReply(attack.url, ++number);
        EXPECT_EQ(run.boxes, (std::vector<BoxSeen>{{L"Message", L"Hi"}}));
        EXPECT_EQ(run.exitCode, endedUnfinished);
    }

    // A web page still opens; by the time it has, whatever the replies
    // before it started has had its chance to run.
    const std::string page = "https://vexo.example/welcome?from=setup";
    const ReplyRun run = runReply(page, ++number);
    EXPECT_EQ(run.boxes, (std::vector<BoxSeen>{{L"Message", L"Hi"}}));
    EXPECT_EQ(run.exitCode, endedUnfinished);
    EXPECT_TRUE(browser.waitFor(page));
    std::this_thread::sleep_for(std::chrono::seconds(1));

    EXPECT_EQ(browser.opened(), std::vector<std::string>{page});
    for (int script = 1; script <= 4; ++script)
        EXPECT_FALSE(fs::exists(scratch / ("ran-" + std::to_string(script) + ".txt"))) << "script " << script << " ran";
    EXPECT_FALSE(fs::exists(scratch / "evil.exe.ran")) << "the program ran";
}
