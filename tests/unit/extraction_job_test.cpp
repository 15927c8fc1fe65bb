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

}  // namespace
