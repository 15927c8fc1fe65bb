#include "app/extraction_job.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bundle/bundle_writer.h"
#include "signed_fixtures.h"
#include "test_paths.h"

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

struct Report {
    float fraction;
    std::string message;
    bool doneWhenReported;
};

const Bytes bundleBytes = {'p', 'a', 'k'};

struct RecordingJob {
    ExtractionJob job;
    std::vector<Report> reports;

    RecordingJob()
    {
        job.destination = "dest";
        job.bundle = memorySource(bundleBytes);
        job.progress = [this](float fraction, const std::string& message) {
            reports.push_back({fraction, message, job.done});
        };
    }
};

TEST(ExtractionJob, ReportsCompleteBeforeItSaysDone)
{
    RecordingJob recording;
    runExtractionJob(recording.job, [](const auto& destination, const auto& bundle, ExtractionProgress progress) {
        EXPECT_EQ(destination, "dest");
        EXPECT_EQ(readWholeSource(bundle), bundleBytes);
        progress(0.5f, "Extracting: a.txt");
    });

    EXPECT_TRUE(recording.job.done);
    EXPECT_FALSE(recording.job.failed);
    EXPECT_EQ(recording.job.errorMessage, "");
    ASSERT_EQ(recording.reports.size(), 2u);
    EXPECT_EQ(recording.reports[1].fraction, 1.0f);
    EXPECT_EQ(recording.reports[1].message, "Complete");
    EXPECT_FALSE(recording.reports[1].doneWhenReported);
}

TEST(ExtractionJob, KeepsTheFailureTextAndNeverSaysDone)
{
    RecordingJob recording;
    runExtractionJob(recording.job, [](const auto&, const auto&, ExtractionProgress progress) {
        progress(0.1f, "Creating extraction directory...");
        throw std::runtime_error("Invalid bundle file format");
    });

    EXPECT_FALSE(recording.job.done);
    EXPECT_TRUE(recording.job.failed);
    EXPECT_EQ(recording.job.errorMessage, "Invalid bundle file format");
    ASSERT_EQ(recording.reports.size(), 1u);
    EXPECT_EQ(recording.reports[0].message, "Creating extraction directory...");
}

TEST(ExtractionJob, UnpacksTheBundleItsSourceGivesByDefault)
{
    TempDir scratch;
    const Bytes payload = bundlePayload(json::array({fileEntry("readme.txt", bytesOf("hello"))}), "1.0");
    ExtractionJob job;
    job.destination = scratch / "Vexo";
    job.bundle = memorySource(payload);
    runExtractionJob(job);
    EXPECT_TRUE(job.done) << job.errorMessage;
    EXPECT_EQ(readAll(scratch / "Vexo" / "readme.txt"), bytesOf("hello"));
}

TEST(ExtractionJob, RunsWithoutAProgressCallback)
{
    ExtractionJob job;
    runExtractionJob(job, [](const auto&, const auto&, ExtractionProgress progress) { EXPECT_FALSE(progress); });
    EXPECT_TRUE(job.done);
}

// The flow waits for the flags of a worker on another thread; the message
// must be complete by the time `failed` is seen.
TEST(ExtractionJob, PublishesTheMessageBeforeTheFlagAcrossThreads)
{
    const std::string longText(100000, 'x');
    for (int round = 0; round < 50; ++round) {
        ExtractionJob job;
        std::thread worker([&] {
            runExtractionJob(job, [&](const auto&, const auto&, ExtractionProgress) {
                throw std::runtime_error(longText);
            });
        });
        while (!job.failed && !job.done) std::this_thread::yield();
        EXPECT_EQ(job.errorMessage.size(), longText.size());
        worker.join();
    }
}

TEST(ExtractionPercent, TruncatesTowardZero)
{
    const std::vector<std::pair<float, int>> cases = {
        {0.0f, 0}, {0.05f, 5}, {0.1f, 10}, {0.55f, 55}, {0.999f, 99}, {1.0f, 100},
    };
    for (const auto& [fraction, percent] : cases) EXPECT_EQ(extractionPercent(fraction), percent) << fraction;
}

// What the install window shows: its status line and its bar's position.
struct WindowState {
    std::wstring text = L"Installing the application...";
    int percent = 0;
    bool operator==(const WindowState&) const = default;
};

// A window seen through the updates it is sent: every state it passes
// through (repeats collapsed, as the eye sees them) and the number of
// updates, each of which the worker waits on.
struct RecordedWindow {
    WindowState state;
    std::vector<WindowState> seen{WindowState{}};
    int updates = 0;

    void show()
    {
        ++updates;
        if (seen.back() != state) seen.push_back(state);
    }
    InstallWindowUpdates updateFunctions()
    {
        return {[this](const std::wstring& text) { state.text = text; show(); },
                [this](int percent) { state.percent = percent; show(); }};
    }
};

// How the window used to be told: both updates for every report.
ExtractionProgress everyReport(RecordedWindow& window)
{
    return [&window](float fraction, const std::string&) {
        window.state.text = L"Installing files...";
        window.show();
        window.state.percent = extractionPercent(fraction);
        window.show();
    };
}

TEST(InstallWindowProgress, SendsTheTextOnceAndAPositionOnlyWhenItChanges)
{
    struct Case {
        const char* name;
        std::vector<float> fractions;
        int updates;  // text once, then each new position
    } const cases[] = {
        {"one report", {1.0f}, 2},
        {"repeated fraction", {0.5f, 0.5f, 0.5f}, 2},
        {"fractions within one percent", {0.101f, 0.102f, 0.109f, 0.125f}, 3},
        {"0 first, as the window already shows", {0.0f, 0.05f, 0.1f}, 4},
        {"0.999 then the final report", {0.999f, 0.999f, 1.0f}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedWindow filtered;
        RecordedWindow everything;
        const ExtractionProgress progress = installWindowProgress(filtered.updateFunctions());
        const ExtractionProgress reference = everyReport(everything);
        for (const float fraction : c.fractions) {
            progress(fraction, "Extracting: a.txt");
            reference(fraction, "Extracting: a.txt");
        }
        EXPECT_EQ(filtered.updates, c.updates);
        EXPECT_EQ(filtered.seen, everything.seen);
    }
}

// A real unpacking, reported through the job as the flow does it: the
// window passes through the same states as when every report was sent, its
// bar only moves forward and ends at 100, and it is told far less often.
TEST(InstallWindowProgress, ShowsWhatEveryReportShowedWithFewerUpdates)
{
    TempDir scratch;
    json entries = json::array({directoryEntry("docs")});
    for (int i = 0; i < 300; ++i) entries.push_back(fileEntry("docs/file" + std::to_string(i) + ".txt", bytesOf("text")));
    const Bytes payload = bundlePayload(entries, "1.0");

    RecordedWindow filtered;
    ExtractionJob job;
    job.destination = scratch / "filtered";
    job.bundle = memorySource(payload);
    job.progress = installWindowProgress(filtered.updateFunctions());
    runExtractionJob(job);
    ASSERT_TRUE(job.done) << job.errorMessage;

    RecordedWindow everything;
    ExtractionJob reference;
    reference.destination = scratch / "everything";
    reference.bundle = memorySource(payload);
    reference.progress = everyReport(everything);
    runExtractionJob(reference);
    ASSERT_TRUE(reference.done) << reference.errorMessage;

    EXPECT_EQ(filtered.seen, everything.seen);
    ASSERT_GE(filtered.seen.size(), 3u);
    EXPECT_EQ(filtered.seen[1].text, L"Installing files...");
    for (std::size_t i = 2; i < filtered.seen.size(); ++i) {
        EXPECT_EQ(filtered.seen[i].text, L"Installing files...");
        EXPECT_GT(filtered.seen[i].percent, filtered.seen[i - 1].percent);
    }
    EXPECT_EQ(filtered.seen.back().percent, 100);
    // The text once and at most one update per position.
    EXPECT_LE(filtered.updates, 1 + 101);
    EXPECT_GT(everything.updates, 600);
}

}  // namespace
