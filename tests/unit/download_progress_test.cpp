/*
 * Tests the meter that turns received byte counts and tick times into throttled progress reports,
 * the status line made from a report, and the installer URL built from the product name. A meter
 * is started with the expected total and a start tick, fed through recordReceivedBytes, moved by
 * continueProgressMeter when a download resumes or restarts, and closed with finalProgress.
 */
#include "net/download_progress.h"
#include "net/installer_url.h"

#include <gtest/gtest.h>

#include "common/build_info.h"

namespace {

TEST(ProgressMeter, ReportsOncePerQuarterSecondWithTheSpeedOfThatInterval)
{
    ProgressMeter meter = startProgressMeter(1000000, 5000);
    // A report waits for 250 ms since the last: 249 ms after the start gives none, 300 ms gives
    // the first with all 300000 bytes counted.
    EXPECT_FALSE(recordReceivedBytes(meter, 100000, 5100));
    EXPECT_FALSE(recordReceivedBytes(meter, 100000, 5249));

    const auto first = recordReceivedBytes(meter, 100000, 5300);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->totalBytes, 1000000u);
    EXPECT_EQ(first->downloadedBytes, 300000u);
    EXPECT_EQ(first->bytesPerSecond, 1000000u);  // 300000 bytes in 300 ms
    EXPECT_EQ(first->percent, 30);

    // The next report needs 250 ms after 5300, so 5550; its speed is 50000 bytes over 250 ms.
    EXPECT_FALSE(recordReceivedBytes(meter, 50000, 5549));
    const auto second = recordReceivedBytes(meter, 0, 5550);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->bytesPerSecond, 200000u);  // only the bytes since the last report
    EXPECT_EQ(second->percent, 35);
}

TEST(ProgressMeter, SurvivesTheTickCounterWrapping)
{
    ProgressMeter meter = startProgressMeter(0, 0xFFFFFF00u);
    // Elapsed time is the unsigned difference of ticks, 0x100 - 0xFFFFFF00 = 0x200, so the wrap
    // reads as 512 ms.
    const auto report = recordReceivedBytes(meter, 1000, 0x00000100u);  // 512 ms later
    ASSERT_TRUE(report);
    EXPECT_EQ(report->bytesPerSecond, 1000u * 1000 / 512);
}

TEST(ProgressMeter, WithoutSizeEveryReportHasPercentMinusOne)
{
    ProgressMeter meter = startProgressMeter(0, 0);
    const auto report = recordReceivedBytes(meter, 4096, 300);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->percent, -1);
    EXPECT_EQ(finalProgress(meter).percent, -1);
    EXPECT_EQ(finalProgress(meter).downloadedBytes, 4096u);
}

TEST(ProgressMeter, FinalReportIsFullWithTheLastSpeed)
{
    ProgressMeter quick = startProgressMeter(10, 0);
    recordReceivedBytes(quick, 10, 5);
    const DownloadProgress quickEnd = finalProgress(quick);
    EXPECT_EQ(quickEnd.percent, 100);
    EXPECT_EQ(quickEnd.bytesPerSecond, 0u);  // under 250 ms: no speed was measured

    ProgressMeter slow = startProgressMeter(1000, 0);
    // 500 bytes in 500 ms give 1000 B/s; the following 100 ms is too short to report, so the final
    // report keeps that speed.
    recordReceivedBytes(slow, 500, 500);
    recordReceivedBytes(slow, 500, 600);
    EXPECT_EQ(finalProgress(slow).bytesPerSecond, 1000u);
}

TEST(ProgressMeter, AResumeKeepsThePercentageAndAStartOverBeginsAgain)
{
    ProgressMeter meter = startProgressMeter(1000, 0);
    recordReceivedBytes(meter, 400, 300);
    // Continuing sets the downloaded count to the offset and the total to the new length, so 400 +
    // 100 of 1000 is 50 percent.
    continueProgressMeter(meter, 400, 1000);  // the rest, from byte 400
    const auto resumed = recordReceivedBytes(meter, 100, 600);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->downloadedBytes, 500u);
    EXPECT_EQ(resumed->percent, 50);
    EXPECT_EQ(progressStatusLine("Downloading setup files... ", *resumed).substr(0, 31),
              "Downloading setup files... 50% ");

    continueProgressMeter(meter, 0, 2000);  // another file: from the start
    const auto restarted = recordReceivedBytes(meter, 200, 900);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(restarted->percent, 10);
    EXPECT_EQ(restarted->totalBytes, 2000u);
}

TEST(ProgressMeter, ALengthLearntOnResumeTurnsKilobytesIntoPercent)
{
    ProgressMeter meter = startProgressMeter(0, 0);
    recordReceivedBytes(meter, 300, 300);
    // The zero total at start gave percent -1; continuing with 1200 turns 300 + 300 into 50
    // percent.
    continueProgressMeter(meter, 300, 1200);
    const auto report = recordReceivedBytes(meter, 300, 600);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->percent, 50);
}

struct StatusCase {
    const char* name;
    DownloadProgress progress;
    const char* line;
};

class ProgressStatusLine : public testing::TestWithParam<StatusCase> {};

TEST_P(ProgressStatusLine, ShowsPercentOrKilobytes)
{
    EXPECT_EQ(progressStatusLine("Downloading setup files... ", GetParam().progress), GetParam().line);
}

// Speed is shown as bytesPerSecond / 1024 truncated (1234567 gives 1205); without a size the
// downloaded amount is shown the same way, 358400 as 350 KB and 2047 as 1 KB.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgressStatusLine,
    testing::Values(StatusCase{"percent", {1000, 420, 1234567, 42}, "Downloading setup files... 42% - 1205 KB/s"},
                    StatusCase{"done", {1000, 1000, 0, 100}, "Downloading setup files... 100% - 0 KB/s"},
                    StatusCase{"noSize", {0, 358400, 122880, -1}, "Downloading setup files... 350 KB - 120 KB/s"},
                    StatusCase{"noSizeTruncates", {0, 2047, 1023, -1}, "Downloading setup files... 1 KB - 0 KB/s"},
                    StatusCase{"noGrouping", {0, 2u << 30, 0, -1}, "Downloading setup files... 2097152 KB - 0 KB/s"}),
    [](const auto& info) { return std::string(info.param.name); });

struct InstallerUrlCase {
    const char* name;
    const char* productName;
    const char* extension;
    const char* file;
};

class ComposeInstallerUrl : public testing::TestWithParam<InstallerUrlCase> {};

TEST_P(ComposeInstallerUrl, NamesTheFileOnTheDefaultServer)
{
    SetupState state;
    state.productName = GetParam().productName;
    // The file name is the product name lowercased with spaces kept, plus the extension; bytes
    // outside ASCII pass through unchanged.
    EXPECT_EQ(composeInstallerUrl(state, GetParam().extension),
              std::string("https://") + defaultServerHost + "/installers/" + GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ComposeInstallerUrl,
    testing::Values(InstallerUrlCase{"package", "Vexo", ".pak", "vexo.pak"},
                    InstallerUrlCase{"configuration", "VEXO Pro", ".dat", "vexo pro.dat"},
                    InstallerUrlCase{"nonAsciiUnchanged", "\xC3\x84rger", ".pak", "\xC3\x84rger.pak"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
