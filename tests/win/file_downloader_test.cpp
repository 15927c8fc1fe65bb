/*
 * Exercises FileDownloader on Windows against a local test HTTP server: whole-file downloads,
 * resumes, parts written into a held file, size limits, error messages, URL parsing, and JSON
 * posts with their redirects. Each test builds a TestDownloader and points it at a
 * testHttpServer() path whose query options shape the reply (piece sizes, pauses, cuts, stalls,
 * how ranges are handled). It then checks the file written, the progress reports gathered by a
 * Recorder or the pieces seen by an ObservedFile, and the requests the server recorded for that
 * target. Tests that inspect recorded requests give their targets a distinct path or tag so that
 * their recordings don't mix. The timing checks measure real time with GetTickCount or
 * steady_clock.
 */
#include "net/file_downloader_win.h"
#include "net/url_win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <span>
#include <stdexcept>

#include "test_body.h"
#include "test_http_server_win.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {

// Compared with the User-Agent header that the server recorded, for downloads and posts alike.
const std::string agent = "NetTest/1.0 (Windows 10.0; x64)";

// Set up as Setup's own downloads are, with an agent string of its own.
struct TestDownloader : FileDownloader {
    // With noCache set, every request carries the three headers that expectCacheBlock checks;
    // tests that need a silence to end an attempt quickly lower the 10 s timeout to 1500 ms.
    TestDownloader()
    {
        userAgent = agent;
        timeoutMs = 10000;
        noCache = true;
    }
};

// Only std::runtime_error and its subclasses are caught; any other exception leaves the test. The
// "(nothing thrown)" text makes a missing exception show up plainly in the failed comparison.
template <typename Action>
std::string thrownMessage(Action&& action)
{
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

// Turns the file's bytes into a string so that it can be compared directly with testBody().
std::string fileText(const fs::path& file)
{
    const Bytes bytes = readAll(file);
    return std::string(bytes.begin(), bytes.end());
}

// Every progress report of one download, with the tick it arrived at.
struct Report {
    FileDownloader::ProgressInfo info;
    // Milliseconds from GetTickCount, used to measure the gap between consecutive reports.
    DWORD tick;
};

struct Recorder {
    std::vector<Report> reports;
    // The callback captures this, so the Recorder must outlive the download; returning true lets
    // the download go on.
    FileDownloader::ProgressCallback callback()
    {
        return [this](const FileDownloader::ProgressInfo& info) {
            reports.push_back({info, GetTickCount()});
            return true;
        };
    }
};

void expectCacheBlock(const RecordedRequest& request)
{
    // Each of the three headers must appear exactly once, with exactly this value.
    EXPECT_EQ(request.headerValues("Cache-Control"), std::vector<std::string>{"no-cache, no-store, must-revalidate"});
    EXPECT_EQ(request.headerValues("Pragma"), std::vector<std::string>{"no-cache"});
    EXPECT_EQ(request.headerValues("Expires"), std::vector<std::string>{"0"});
}

// ---- download ---------------------------------------------------------------

TEST(Download, WritesTheBodyOverAnOlderFileAndSendsOnlyTheAgentAndCacheBlock)
{
    auto& server = testHttpServer();
    TempDir dir;
    const fs::path file = dir / "setup.pak";
    writeText(file, std::string(500000, 'x'));  // longer than the body: must be truncated
    TestDownloader downloader;

    // The fragment is dropped before sending: the recorded target below carries only the path and
    // query.
    ASSERT_TRUE(downloader.download(server.url("/body/300000?tag=headers#fragment"), file.string(), {}));

    EXPECT_EQ(fileText(file), testBody(300000));
    const auto requests = server.requestsTo("/body/300000?tag=headers");
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/body/300000?tag=headers");  // the query goes out, the fragment does not
    EXPECT_EQ(request.headerValues("User-Agent"), std::vector<std::string>{agent});
    expectCacheBlock(request);
    // Any header beyond these five, a Range on this first request included, fails the test.
    for (const auto& [name, value] : request.headers) {
        EXPECT_TRUE(name == "Host" || name == "User-Agent" || name == "Cache-Control" || name == "Pragma" ||
                    name == "Expires")
            << "unexpected header " << name << ": " << value;
    }
}

TEST(Download, WithoutNoCacheSendsNoCacheBlock)
{
    auto& server = testHttpServer();
    TempDir dir;
    TestDownloader downloader;
    // Turning noCache off must drop the cache headers that expectCacheBlock would otherwise find.
    downloader.noCache = false;

    ASSERT_TRUE(downloader.download(server.url("/body/10?tag=cached"), (dir / "f").string(), {}));

    const auto requests = server.requestsTo("/body/10?tag=cached");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].headerValues("Cache-Control").empty());
    EXPECT_TRUE(requests[0].headerValues("Expires").empty());
}

TEST(Download, ReportsProgressAtMostEveryQuarterSecondThenOnceAtTheEnd)
{
    TempDir dir;
    Recorder recorder;
    TestDownloader downloader;
    // 16 pieces of 40000 bytes, 100 ms apart: about 1.5 s at about 400 KB/s.
    const std::string url = testHttpServer().url("/body/640000?piece=40000&pause=100&tag=progress");

    ASSERT_TRUE(downloader.download(url, (dir / "f").string(), recorder.callback()));

    const auto& reports = recorder.reports;
    // About 1.5 s with reports at least 250 ms apart leaves room for roughly six; at least four
    // are required to allow for timing slack.
    ASSERT_GE(reports.size(), 4u);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].info.totalBytes, 640000u);
        // Percent is integer division that truncates: 320000 bytes gives 50, and 639999 bytes
        // gives 99, not 100.
        EXPECT_EQ(reports[i].info.percent, static_cast<int>(reports[i].info.downloadedBytes * 100 / 640000));
        if (i == 0) continue;
        EXPECT_GE(reports[i].info.downloadedBytes, reports[i - 1].info.downloadedBytes);
        if (i + 1 < reports.size()) {
            // The final report is skipped here because it is sent on completion, however soon
            // after the previous one.
            EXPECT_GE(reports[i].tick - reports[i - 1].tick, 250u);
        }
    }
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_LE(reports[i].info.downloadedBytes, 640000u);  // a report may fall on the last piece
        // With about 400 KB/s expected, these bounds catch a speed computed in the wrong unit or
        // over the wrong span.
        EXPECT_GT(reports[i].info.bytesPerSecond, 100000u);
        EXPECT_LT(reports[i].info.bytesPerSecond, 2000000u);
    }
    const auto& last = reports.back().info;
    EXPECT_EQ(last.downloadedBytes, 640000u);
    EXPECT_EQ(last.percent, 100);
    // The final report repeats the speed of the report before it rather than measuring a new one.
    EXPECT_EQ(last.bytesPerSecond, reports[reports.size() - 2].info.bytesPerSecond);
    EXPECT_EQ(fileText(dir / "f"), testBody(640000));
}

TEST(Download, WithoutContentLengthReportsNoTotalAndPercentMinusOne)
{
    TempDir dir;
    Recorder recorder;
    TestDownloader downloader;
    // sized=0 leaves out the Content-Length, so the downloader has no total to report.
    const std::string url = testHttpServer().url("/body/300000?sized=0&piece=30000&pause=100");

    ASSERT_TRUE(downloader.download(url, (dir / "f").string(), recorder.callback()));

    ASSERT_GE(recorder.reports.size(), 2u);
    for (const auto& report : recorder.reports) {
        EXPECT_EQ(report.info.totalBytes, 0u);
        // Every report, the final one included, carries 0 and -1 when there is no announced
        // length.
        EXPECT_EQ(report.info.percent, -1);
    }
    EXPECT_EQ(recorder.reports.back().info.downloadedBytes, 300000u);
    EXPECT_EQ(fileText(dir / "f"), testBody(300000));
}

TEST(Download, AQuickBodyGetsOnlyTheFinalReport)
{
    TempDir dir;
    Recorder recorder;
    TestDownloader downloader;

    // 1000 bytes arrive well within 250 ms, so no timed report comes before the final one.
    ASSERT_TRUE(downloader.download(testHttpServer().url("/body/1000"), (dir / "f").string(), recorder.callback()));

    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0].info.percent, 100);
    // No timed report measured a speed, so the final report has 0 for it.
    EXPECT_EQ(recorder.reports[0].info.bytesPerSecond, 0u);
    EXPECT_EQ(recorder.reports[0].info.downloadedBytes, 1000u);
}

TEST(Download, ReachesANonAsciiPath)
{
    TempDir dir;
    const fs::path file = dir / fs::path(L"\u00DCberpr\u00FCfung \u65E5\u672C \u2713.pak");
    TestDownloader downloader;

    // The name goes in as UTF-8 bytes in a char string, so the downloader must convert them to
    // reach the UTF-16 name that fileText then reads.
    ASSERT_TRUE(downloader.download(testHttpServer().url("/body/5000"), reinterpret_cast<const char*>(file.u8string().c_str()), {}));

    EXPECT_EQ(fileText(file), testBody(5000));
}

TEST(Download, FollowsRedirectsOfTheGetThroughWinInet)
{
    TempDir dir;
    TestDownloader downloader;

    // The GET follows the redirect to /body/2000, so the file holds that body and not the redirect
    // response.
    ASSERT_TRUE(downloader.download(testHttpServer().url("/get/redirect?code=302&to=/body/2000"), (dir / "f").string(), {}));

    EXPECT_EQ(fileText(dir / "f"), testBody(2000));
}

// ---- Resuming ----------------------------------------------------------------

// The Range (and If-Range) each request to `target` carried, "-" for none.
std::vector<std::string> rangesAskedOf(const std::string& target)
{
    std::vector<std::string> asked;
    for (const auto& request : testHttpServer().requestsTo(target)) {
        const auto range = request.headerValues("Range");
        const auto ifRange = request.headerValues("If-Range");
        std::string text = range.empty() ? "-" : range[0];
        // A resume reads, for example, bytes=200000- if "test-file", with the validator in its
        // quotes as sent.
        if (!ifRange.empty()) text += " if " + ifRange[0];
        asked.push_back(text);
    }
    return asked;
}

TEST(Download, ResumesWhereTheBodyBrokeOffAskingForTheSameFile)
{
    TempDir dir;
    Recorder recorder;
    TestDownloader downloader;
    const std::string target = "/ranged/1500000?cuts=200000,700000,1100000&tag=resume";

    // The server cuts the body at 200000, 700000 and 1100000; each cut leads to one resume from
    // exactly that offset, four requests in all.
    ASSERT_TRUE(downloader.download(testHttpServer().url(target), (dir / "f").string(), recorder.callback()));

    EXPECT_EQ(fileText(dir / "f"), testBody(1500000));
    EXPECT_EQ(rangesAskedOf(target),
              (std::vector<std::string>{"-", "bytes=200000- if \"test-file\"", "bytes=700000- if \"test-file\"",
                                        "bytes=1100000- if \"test-file\""}));
    ASSERT_FALSE(recorder.reports.empty());
    for (std::size_t i = 1; i < recorder.reports.size(); ++i) {
        EXPECT_GE(recorder.reports[i].info.percent, recorder.reports[i - 1].info.percent);  // never back to 0
        // The total stays the full 1500000 across resumes rather than the length of the remaining
        // range.
        EXPECT_EQ(recorder.reports[i].info.totalBytes, 1500000u);
    }
    EXPECT_EQ(recorder.reports.back().info.percent, 100);
}

struct StartOverCase {
    const char* name;
    // Each option string selects how the server answers the single resume request.
    std::string options;  // of /ranged/600000, each cut once at 250000
    std::vector<std::string> rangesAsked;
};

class DownloadStartingOver : public testing::TestWithParam<StartOverCase> {};

// Whatever the server does with the range, the file ends up whole and
// never spliced from two answers.
TEST_P(DownloadStartingOver, EndsWithTheWholeFile)
{
    TempDir dir;
    TestDownloader downloader;
    // The case name goes into the tag so that each case's requests stay apart in rangesAskedOf.
    const std::string target = "/ranged/600000?cuts=250000&tag=" + std::string(GetParam().name) + GetParam().options;

    ASSERT_TRUE(downloader.download(testHttpServer().url(target), (dir / "f").string(), {}));

    EXPECT_EQ(fileText(dir / "f"), testBody(600000));
    EXPECT_EQ(rangesAskedOf(target), GetParam().rangesAsked);
}

// In the validatorChanged case no third request follows: the server's full answer to the second
// request is taken as the whole file.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadStartingOver,
    testing::Values(
        // A 200 to a range: its body is the whole file, written from byte 0.
        StartOverCase{"rangeIgnored", "&ranges=ignore", {"-", "bytes=250000- if \"test-file\""}},
        // A 206 of the wrong part: a new request for the whole file.
        StartOverCase{"partStartsElsewhere", "&ranges=shifted", {"-", "bytes=250000- if \"test-file\"", "-"}},
        // The file changed: If-Range no longer holds, the server sends it all.
        StartOverCase{"validatorChanged", "&etag=changing", {"-", "bytes=250000- if \"v0\""}},
        // Nothing to check the file by: the range alone, and the length.
        StartOverCase{"noValidator", "&etag=none", {"-", "bytes=250000-"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The file as the pieces shown to a write observer build it up; any piece
// that lands elsewhere than the start or the end is a fault.
struct ObservedFile {
    Bytes bytes;
    bool misplaced = false;
    FileDownloader::WriteObserver observer()
    {
        return [this](std::uint64_t offset, std::span<const std::uint8_t> piece) {
            // A piece at offset 0 begins a fresh start, so what was gathered before is dropped.
            if (offset == 0) bytes.clear();
            // After 200000 bytes, a resume piece at 200000 is in place; a piece at 150000 or
            // 250000 marks the file misplaced.
            if (offset != bytes.size()) misplaced = true;
            bytes.insert(bytes.end(), piece.begin(), piece.end());
        };
    }
};

// A download into a file the caller holds (unshared for writing) writes
// through that handle alone, empties what it held before, and shows every
// piece as it goes in, across resumes and fresh starts alike; the file
// stays the caller's.
TEST(Download, IntoAHeldFileShowsEveryPieceWrittenThroughIt)
{
    // The three targets cover a resume from the cut and both ways of starting over from byte 0.
    struct Case {
        const char* target;
        std::size_t size;
    } const cases[] = {
        {"/ranged/1500000?cuts=200000,700000,1100000&tag=held-resumed", 1500000},
        {"/ranged/600000?cuts=250000&tag=held-rangeIgnored&ranges=ignore", 600000},
        {"/ranged/600000?cuts=250000&tag=held-partStartsElsewhere&ranges=shifted", 600000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        TempDir dir;
        const fs::path path = dir / "held.pak";
        // Sharing only reading means no other handle can open the path for writing while held is
        // open, so any write has to go through held; fileText can still read it.
        const FileHandle held(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        const std::string stale = "what the file held before";
        DWORD written = 0;
        // WriteFile leaves held's file pointer at the end of stale, so a body that lands from byte
        // 0 shows the downloader places its writes itself rather than at the handle's current
        // position.
        ASSERT_TRUE(WriteFile(held.get(), stale.data(), static_cast<DWORD>(stale.size()), &written, nullptr));
        ObservedFile observed;
        TestDownloader downloader;

        ASSERT_TRUE(downloader.download(testHttpServer().url(c.target), path.string(), held.get(), {},
                                        observed.observer()));

        const std::string body = testBody(c.size);
        // The file on disk and the pieces the observer saw must both equal the body, with no piece
        // out of order.
        EXPECT_EQ(fileText(path), body);
        EXPECT_FALSE(observed.misplaced);
        EXPECT_EQ(std::string(observed.bytes.begin(), observed.bytes.end()), body);
    }
}

// ---- Parts of a file -----------------------------------------------------

// A file held as an upgrade holds its pieces, with what an earlier part left
// in it before `prefix.size()`.
struct HeldPieces {
    // Members are built in declaration order, so dir exists before path and handle use it;
    // destruction runs in reverse, closing handle before dir is removed.
    TempDir dir;
    fs::path path = dir / "pieces";
    FileHandle handle{CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr)};
    std::string prefix = "the part before";

    HeldPieces()
    {
        DWORD written = 0;
        WriteFile(handle.get(), prefix.data(), static_cast<DWORD>(prefix.size()), &written, nullptr);
    }
};

// A part asks for its bytes with one closed range per request, resumes from
// where a body broke off (If-Range naming the same file), and goes into the
// held file at its offset, leaving what lies before.
TEST(DownloadPart, ResumesWithOneClosedRangePerRequestAndWritesAtItsOffset)
{
    HeldPieces pieces;
    ASSERT_TRUE(pieces.handle);
    TestDownloader downloader;
    Recorder recorder;
    const std::string target = "/ranged/1500000?cuts=400000,900000&tag=part-resumed";
    // Starting at 300000 for 800000 bytes gives the closed range 300000-1099999 (300000 + 800000 -
    // 1) of a file of 1500000 bytes.
    const FilePart part{300000, 800000, 1500000};

    ASSERT_TRUE(downloader.downloadPart(testHttpServer().url(target), pieces.path.string(), pieces.handle.get(),
                                        pieces.prefix.size(), part, recorder.callback(), {}));

    // The part lands at prefix.size() in the held file, not at its own offset of 300000, and the
    // prefix stays.
    EXPECT_EQ(fileText(pieces.path), pieces.prefix + testBody(1500000).substr(300000, 800000));
    EXPECT_EQ(rangesAskedOf(target),
              (std::vector<std::string>{"bytes=300000-1099999", "bytes=400000-1099999 if \"test-file\"",
                                        "bytes=900000-1099999 if \"test-file\""}));
    ASSERT_FALSE(recorder.reports.empty());
    // Progress counts the part's 800000 bytes, not the whole file.
    EXPECT_EQ(recorder.reports.back().info.totalBytes, 800000u);
    EXPECT_EQ(recorder.reports.back().info.downloadedBytes, 800000u);
}

// The silence time-out holds for a part as for a whole file.
TEST(DownloadPart, ASilenceEndsTheAttemptAndTheRestOfThePartFollows)
{
    HeldPieces pieces;
    ASSERT_TRUE(pieces.handle);
    TestDownloader downloader;
    downloader.timeoutMs = 1500;
    // stall=131072:8000 sends 131072 bytes and then stays silent for 8 s, far longer than the 1500
    // ms time-out.
    const std::string target = "/ranged/400000?stall=131072:8000&tag=part-silence";

    ASSERT_TRUE(downloader.downloadPart(testHttpServer().url(target), pieces.path.string(), pieces.handle.get(),
                                        pieces.prefix.size(), {100000, 200000, 400000}, {}, {}));

    EXPECT_EQ(fileText(pieces.path), pieces.prefix + testBody(400000).substr(100000, 200000));
    const auto asked = rangesAskedOf(target);
    ASSERT_EQ(asked.size(), 2u);
    // The resume starts somewhere between 100000 and 199999 and still ends at 299999, the part's
    // last byte (100000 + 200000 - 1).
    EXPECT_TRUE(std::regex_match(asked[1], std::regex(R"(bytes=1\d{5}-299999 if "test-file")"))) << asked[1];
}

struct ForeignPartCase {
    const char* name;
    std::string options;   // of /ranged/600000
    FilePart part;
    std::vector<std::string> rangesAsked;
};

class DownloadForeignPart : public testing::TestWithParam<ForeignPartCase> {};

// An answer that is not exactly the part asked for, of a file of the part's
// length, fails the download before its body is read: nothing of it is
// written, and it is not asked for again.
TEST_P(DownloadForeignPart, FailsAndWritesNothing)
{
    HeldPieces pieces;
    ASSERT_TRUE(pieces.handle);
    TestDownloader downloader;
    const std::string target = "/ranged/600000?tag=foreign-" + std::string(GetParam().name) + GetParam().options;

    // The test passes only if the thrown exception is a std::runtime_error or derives from it.
    EXPECT_THROW(downloader.downloadPart(testHttpServer().url(target), pieces.path.string(), pieces.handle.get(),
                                         pieces.prefix.size(), GetParam().part, {}, {}),
                 std::runtime_error);

    // The held file keeps only the prefix: nothing of the foreign answer was written.
    EXPECT_EQ(fileText(pieces.path), pieces.prefix);
    EXPECT_EQ(rangesAskedOf(target), GetParam().rangesAsked);
}

// Each case makes exactly one request, bytes=1000-5999 being 1000 + 5000 - 1; the anotherFile part
// expects 600001 bytes where the server's file has 600000, and pastItsEnd asks for bytes that
// begin at the file's end.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadForeignPart,
    testing::Values(
        // A server that ignores ranges sends the whole file.
        ForeignPartCase{"rangesIgnored", "&ranges=ignore", {1000, 5000, 600000}, {"bytes=1000-5999"}},
        ForeignPartCase{"partStartsElsewhere", "&ranges=shifted", {1000, 5000, 600000}, {"bytes=1000-5999"}},
        // The file on the server is not the one the part belongs to.
        ForeignPartCase{"anotherFile", "", {1000, 5000, 600001}, {"bytes=1000-5999"}},
        ForeignPartCase{"pastItsEnd", "", {600000, 10, 600010}, {"bytes=600000-600009"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that announces a file of another length than the one expected is
// told before a byte of its body is read or written.
TEST(Download, AnAnnouncedLengthOtherThanTheExpectedOneThrowsBeforeTheBody)
{
    TempDir dir;
    TestDownloader downloader;
    // The server will announce 6000 bytes for /body/6000, one length other than the 5000 expected
    // here.
    downloader.expectedFileBytes = 5000;
    try {
        downloader.download(testHttpServer().url("/body/6000"), (dir / "f").string(), {});
        ADD_FAILURE() << "nothing thrown";
    } catch (const AnnouncedLengthMismatch& mismatch) {
        EXPECT_EQ(mismatch.announcedBytes, 6000u);
    }
    // No file is created when the mismatch is found.
    EXPECT_FALSE(fs::exists(dir / "f"));

    // The same downloader then succeeds with a matching length, so a mismatch leaves it usable.
    ASSERT_TRUE(downloader.download(testHttpServer().url("/body/5000"), (dir / "f").string(), {}));
    EXPECT_EQ(fileText(dir / "f"), testBody(5000));
}

// Wine's WinINet waits for ever on a silent server unless the request
// handle carries the time-out; the transfer then resumes.
TEST(Download, ASilenceInTheBodyEndsTheAttemptAndTheRestFollows)
{
    TempDir dir;
    TestDownloader downloader;
    // The request carries 1500 ms, so a stalled body ends the attempt after that silence.
    downloader.timeoutMs = 1500;
    const std::string target = "/ranged/400000?stall=131072:8000&tag=silence";
    const auto start = std::chrono::steady_clock::now();

    ASSERT_TRUE(downloader.download(testHttpServer().url(target), (dir / "f").string(), {}));

    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(fileText(dir / "f"), testBody(400000));
    // The rest is asked for from the last whole piece read before the silence.
    const auto asked = rangesAskedOf(target);
    ASSERT_EQ(asked.size(), 2u);
    std::smatch offset;
    ASSERT_TRUE(std::regex_match(asked[1], offset, std::regex(R"(bytes=(\d+)- if "test-file")"))) << asked[1];
    EXPECT_GT(std::stoul(offset[1]), 0u);
    EXPECT_LE(std::stoul(offset[1]), 131072u);
    // The lower bound adds the 1500 ms time-out to the 1 s pause before the first resume.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1500 + 1000));  // the time-out, then the first pause
    EXPECT_LT(elapsed, std::chrono::milliseconds(7000));         // not the server's 8 s
}

// WinINet (Wine's at least) ends a body cut short by the server like a
// complete one; only the announced length tells them apart. This server
// ignores ranges and cuts every answer, so no attempt ever completes.
TEST(Download, ABodyCutEveryTimeGivesUpAfterFiveResumesAndDeletesTheFile)
{
    TempDir dir;
    Recorder recorder;
    TestDownloader downloader;
    // The server ignores ranges and cuts every answer at 200000 of the announced 400000.
    const std::string target = "/body/400000?cut=200000&tag=cut-every-time";
    const auto start = std::chrono::steady_clock::now();

    EXPECT_FALSE(downloader.download(testHttpServer().url(target), (dir / "f").string(), recorder.callback()));

    EXPECT_FALSE(fs::exists(dir / "f"));
    EXPECT_EQ(rangesAskedOf(target).size(), 6u);  // the first request and five resumes
    // Five pauses growing from 1 to 5 s add up to 15 s.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));  // pauses of 1 to 5 s
    // No report reaches 400000, since the download never completes and sends no final report.
    for (const auto& report : recorder.reports) EXPECT_LT(report.info.downloadedBytes, 400000u);  // no final report
}

// ---- Limits -------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::string target;
    std::uint64_t maxFileBytes;
    // A regular expression matched against the whole message.
    std::string messagePattern;
};

class DownloadRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(DownloadRefusal, ThrowsTheReasonAndLeavesNoFile)
{
    TempDir dir;
    TestDownloader downloader;
    downloader.maxFileBytes = GetParam().maxFileBytes;

    const std::string message =
        thrownMessage([&] { downloader.download(testHttpServer().url(GetParam().target), (dir / "f").string(), {}); });

    EXPECT_TRUE(std::regex_match(message, std::regex(GetParam().messagePattern))) << message;
    EXPECT_FALSE(fs::exists(dir / "f"));
}

// 1 << 20 is 1048576, so 1048577 is one byte past the limit. 2^62 bytes is 2^42 MB, 4398046511104,
// the thirteen digits the last pattern expects; that pattern names C:, so it matches only when the
// scratch folder lies on that volume.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadRefusal,
    testing::Values(
        RefusalCase{"announcedPastTheLimit", "/body/1048577", 1 << 20, "Download failed: the file is larger than 1 MB"},
        RefusalCase{"unannouncedPastTheLimit", "/body/3000000?sized=0", 1 << 20,
                    "Download failed: the file is larger than 1 MB"},
        RefusalCase{"longerThanAnnounced", "/body/300000?sized=0&announce=100000", 0,
                    "Download failed: the server sent more than it announced"},
        // No volume holds 4 EiB: refused before a byte is read.
        RefusalCase{"moreThanTheVolumeHolds", "/body/4611686018427387904", 0,
                    R"(Not enough disk space: 43980465\d{5} MB needed on C:, \d+ MB available\.)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Download, AFileWithinTheLimitIsWritten)
{
    TempDir dir;
    TestDownloader downloader;
    downloader.maxFileBytes = 1 << 20;

    // A body of exactly 1 << 20 bytes, sent without a length, is accepted: the limit allows a file
    // of its own size.
    ASSERT_TRUE(downloader.download(testHttpServer().url("/body/1048576?sized=0"), (dir / "f").string(), {}));

    EXPECT_EQ(fileText(dir / "f"), testBody(1 << 20));
}

TEST(ReadToFile, AFailedReadDeletesTheFileWithoutReports)
{
    TempDir dir;
    Recorder recorder;
    TestDownloader downloader;
    writeText(dir / "f", "an older file");

    // A null handle makes the read fail at once; the older file is deleted, and no report is sent.
    EXPECT_FALSE(downloader.readToFile(nullptr, (dir / "f").string(), recorder.callback()));

    EXPECT_FALSE(fs::exists(dir / "f"));
    EXPECT_TRUE(recorder.reports.empty());
}

TEST(Download, ACallbackThatStopsKeepsThePartialFile)
{
    TempDir dir;
    TestDownloader downloader;
    int calls = 0;
    auto stopAtOnce = [&calls](const FileDownloader::ProgressInfo&) {
        ++calls;
        return false;
    };

    // The first report comes after at least 250 ms, with some 50000-byte pieces already in and the
    // 400000 bytes not yet complete.
    EXPECT_FALSE(downloader.download(testHttpServer().url("/body/400000?piece=50000&pause=150"), (dir / "f").string(), stopAtOnce));

    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(fs::exists(dir / "f"));
    EXPECT_GT(fs::file_size(dir / "f"), 0u);
    EXPECT_LT(fs::file_size(dir / "f"), 400000u);
    // The partial file must be exactly the start of the body, whatever its length.
    EXPECT_EQ(fileText(dir / "f"), testBody(fs::file_size(dir / "f")));
}

TEST(Download, ACallbackThrowingSomethingOddBecomesAnUnknownError)
{
    TempDir dir;
    TestDownloader downloader;
    auto throwNumber = [](const FileDownloader::ProgressInfo&) -> bool { throw 42; };

    // thrownMessage catches only std::runtime_error, so the thrown int must come out converted to
    // one with this message.
    EXPECT_EQ(thrownMessage([&] { downloader.download(testHttpServer().url("/body/10"), (dir / "f").string(), throwNumber); }),
              "Unknown error during download");
}

struct StatusCase {
    const char* name;
    int status;
};

class DownloadHttpError : public testing::TestWithParam<StatusCase> {};

TEST_P(DownloadHttpError, ThrowsTheStatusAndWritesNoFile)
{
    TempDir dir;
    TestDownloader downloader;
    const std::string url = testHttpServer().url("/status/" + std::to_string(GetParam().status));

    EXPECT_EQ(thrownMessage([&] { downloader.download(url, (dir / "f").string(), {}); }),
              "HTTP error: " + std::to_string(GetParam().status));
    EXPECT_FALSE(fs::exists(dir / "f"));
}

// 204 counts as an error for a download, as 404 and 500 do.
INSTANTIATE_TEST_SUITE_P(Table, DownloadHttpError,
                         testing::Values(StatusCase{"noContent", 204}, StatusCase{"notFound", 404},
                                         StatusCase{"serverError", 500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Download, AnUnwritableFileIsNamedInTheError)
{
    TempDir dir;
    TestDownloader downloader;
    // The missing parent directory is not created, so opening the file fails and the path appears
    // in the message as given.
    const std::string file = (dir / "missing" / "f").string();

    EXPECT_EQ(thrownMessage([&] { downloader.download(testHttpServer().url("/body/10"), file, {}); }),
              "Failed to open file for writing: " + file);
}

TEST(Download, TriesThreeTimesWithPausesWhenNothingListens)
{
    TempDir dir;
    TestDownloader downloader;
    const std::string url = "http://127.0.0.1:" + std::to_string(unusedLocalPort()) + "/f";
    const auto start = std::chrono::steady_clock::now();

    EXPECT_EQ(thrownMessage([&] { downloader.download(url, (dir / "f").string(), {}); }), "Failed to send HTTP request");

    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Pauses of 1, 2 and 3 s make 6 s; the bound leaves 50 ms for timer granularity.
    EXPECT_GE(elapsed, std::chrono::milliseconds(5950));  // 1 + 2 + 3 s between and after the attempts
    EXPECT_LT(elapsed, std::chrono::seconds(12));
    EXPECT_FALSE(fs::exists(dir / "f"));
}

struct UrlCase {
    const char* name;
    std::string url;
};

class UnparsableUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(UnparsableUrl, IsNamedInTheErrorOfDownloadAndPost)
{
    TempDir dir;
    TestDownloader downloader;
    const std::string& url = GetParam().url;

    EXPECT_EQ(thrownMessage([&] { downloader.download(url, (dir / "f").string(), {}); }), "Failed to parse URL: " + url);
    EXPECT_EQ(thrownMessage([&] { downloader.post(url, "{}"); }), "Failed to parse URL: " + url);
}

// A host of 256 bytes and a path of 2048 bytes ("/" plus 2047) are refused; the test below accepts
// 255 and 2047.
INSTANTIATE_TEST_SUITE_P(Table, UnparsableUrl,
                         testing::Values(UrlCase{"hostOf256Bytes", "http://" + std::string(256, 'h') + "/f"},
                                         UrlCase{"pathOf2048Bytes", "http://127.0.0.1/" + std::string(2047, 'p')},
                                         UrlCase{"noScheme", "setup.example/f"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseUrl, AcceptsTheLongestHostAndPath)
{
    std::string host, path;
    std::uint16_t port = 0;
    bool secure = false;

    ASSERT_TRUE(parseUrl("https://" + std::string(255, 'h') + ":8443/" + std::string(2046, 'p'), host, path, port, secure));

    EXPECT_EQ(host.size(), 255u);
    // The path keeps its leading slash: "/" plus 2046 bytes makes 2047.
    EXPECT_EQ(path.size(), 2047u);
    EXPECT_EQ(port, 8443);
    EXPECT_TRUE(secure);
}

// ---- post -------------------------------------------------------------------

TEST(Post, SendsTheBodyUnchangedWithItsHeaders)
{
    auto& server = testHttpServer();
    TestDownloader downloader;
    // The body holds non-ASCII UTF-8 bytes, to show that they pass unchanged.
    const std::string body = "{\"event\":5,\"name\":\"\xC3\x9C" "ber\",\"list\":[1,2]}";

    // The server answers a POST with its method and target, so the returned text shows where the
    // request landed.
    EXPECT_EQ(downloader.post(server.url("/post/headers?v=1"), body), "POST /post/headers?v=1");

    const auto requests = server.requestsTo("/post/headers");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[0].headerValues("User-Agent"), std::vector<std::string>{agent});
    EXPECT_EQ(requests[0].headerValues("Content-Type"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(requests[0].headerValues("Content-Length"), std::vector<std::string>{std::to_string(body.size())});
    expectCacheBlock(requests[0]);
}

TEST(Post, AnEmptyAnswerIsAnEmptyString)
{
    TestDownloader downloader;
    EXPECT_EQ(downloader.post(testHttpServer().url("/body/0"), "{}"), "");
}

TEST(Post, ReturnsALargeAnswerWhole)
{
    TestDownloader downloader;
    EXPECT_EQ(downloader.post(testHttpServer().url("/body/200000"), "{}"), testBody(200000));
    // One reply comes with a length and one without; exactly 1 MiB is still returned whole.
    EXPECT_EQ(downloader.post(testHttpServer().url("/body/1048576?sized=0"), "{}"), testBody(1 << 20));
}

// An endless reply would take all the memory there is.
TEST(Post, AReplyPastOneMebibyteIsRefused)
{
    TestDownloader downloader;
    // The endless reply has to be cut off once it passes the size limit.
    EXPECT_EQ(thrownMessage([&] { downloader.post(testHttpServer().url("/files/json=endless/installers/reply.json"), "{}"); }),
              "Reply too large");
}

class PostHttpError : public testing::TestWithParam<StatusCase> {};

TEST_P(PostHttpError, ThrowsTheStatus)
{
    TestDownloader downloader;
    const std::string url = testHttpServer().url("/status/" + std::to_string(GetParam().status));
    EXPECT_EQ(thrownMessage([&] { downloader.post(url, "{}"); }), "HTTP error: " + std::to_string(GetParam().status));
}

// 204 counts as an error for a post as well.
INSTANTIATE_TEST_SUITE_P(Table, PostHttpError,
                         testing::Values(StatusCase{"noContent", 204}, StatusCase{"badRequest", 400},
                                         StatusCase{"notFound", 404}, StatusCase{"serverError", 500}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LocationCase {
    const char* name;
    // The location travels percent-encoded in the redirect's to= parameter.
    std::string location;  // "{origin}" stands for http://127.0.0.1:PORT
    std::string landing;
};

std::string withOrigin(std::string text)
{
    const std::string marker = "{origin}";
    // Only the first "{origin}" is replaced, with the server's URL for an empty path.
    if (const auto at = text.find(marker); at != std::string::npos) text.replace(at, marker.size(), testHttpServer().url(""));
    return text;
}

class PostRedirect : public testing::TestWithParam<LocationCase> {};

TEST_P(PostRedirect, LandsWhereTheLocationLeads)
{
    TestDownloader downloader;
    const std::string prefix = std::string("/redirects/") + GetParam().name;
    const std::string url = testHttpServer().url(prefix + "/a/b/redirect?code=302&to=" + GetParam().location);

    EXPECT_EQ(downloader.post(withOrigin(url), "{}"), "POST " + GetParam().landing);
}

// The server's own port is not the scheme's default, so every relative case
// also proves that the port is carried over.
INSTANTIATE_TEST_SUITE_P(
    Table, PostRedirect,
    testing::Values(LocationCase{"sibling", "page", "/redirects/sibling/a/b/page"},
                    LocationCase{"parent", "..%2Fx", "/redirects/parent/a/x"},
                    LocationCase{"current", ".%2Fy%2F", "/redirects/current/a/b/y"},
                    LocationCase{"rootRelative", "%2Fz%3Fq%3D1", "/z?q=1"},
                    LocationCase{"absolute", "{origin}%2Fabsolute%2Flanding", "/absolute/landing"},
                    LocationCase{"upperCaseScheme", "HTTP:%2F%2Fother%2Fp", "/redirects/upperCaseScheme/a/b/HTTP:/other/p"}),
    [](const auto& info) { return std::string(info.param.name); });

class PostRedirectKind : public testing::TestWithParam<StatusCase> {};

// WinINet on its own would turn these into a GET or drop the body.
TEST_P(PostRedirectKind, IsFollowedWithPostAndTheSameBody)
{
    auto& server = testHttpServer();
    TestDownloader downloader;
    const std::string code = std::to_string(GetParam().status);
    const std::string landing = "/kinds/" + code + "/landing";
    const std::string body = "{\"kind\":" + code + "}";

    // Each of 301, 302, 303, 307 and 308 is expected to land with a POST that carries the same
    // body and Content-Type.
    EXPECT_EQ(downloader.post(server.url("/kinds/" + code + "/redirect?code=" + code + "&to=" + landing), body),
              "POST " + landing);

    const auto requests = server.requestsTo(landing);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[0].headerValues("Content-Type"), std::vector<std::string>{"application/json"});
}

INSTANTIATE_TEST_SUITE_P(Table, PostRedirectKind,
                         testing::Values(StatusCase{"movedPermanently", 301}, StatusCase{"found", 302},
                                         StatusCase{"seeOther", 303}, StatusCase{"temporary", 307},
                                         StatusCase{"permanent", 308}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Post, ARedirectWithoutLocationIsAnError)
{
    TestDownloader downloader;
    // A 302 with no Location header must fail rather than end on the redirect.
    EXPECT_EQ(thrownMessage([&] { downloader.post(testHttpServer().url("/nolocation/redirect?code=302"), "{}"); }),
              "Redirect without Location header");
}

TEST(Post, FollowsNineRedirects)
{
    auto& server = testHttpServer();
    TestDownloader downloader;

    // Each hop redirects to the next number until stop=9, so nine redirects make ten requests.
    EXPECT_EQ(downloader.post(server.url("/loop/nine/0?stop=9"), "{}"), "POST /loop/nine/9?stop=9");
    EXPECT_EQ(server.requestsTo("/loop/nine/").size(), 10u);
}

TEST(Post, GivesUpAfterTenRequests)
{
    auto& server = testHttpServer();
    TestDownloader downloader;

    // With no stop the loop never ends; the tenth request is the last one sent before the error.
    EXPECT_EQ(thrownMessage([&] { downloader.post(server.url("/loop/ten/0"), "{}"); }), "Too many redirects");
    EXPECT_EQ(server.requestsTo("/loop/ten/").size(), 10u);
}

TEST(Post, SendsOnceWhenNothingListens)
{
    TestDownloader downloader;
    const std::string url = "http://127.0.0.1:" + std::to_string(unusedLocalPort()) + "/metrics";
    const auto start = std::chrono::steady_clock::now();

    EXPECT_EQ(thrownMessage([&] { downloader.post(url, "{}"); }), "Failed to send POST request");
    // Unlike a download, which tries three times with pauses, a post makes a single attempt.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));  // no pauses, no retries
}

}  // namespace
