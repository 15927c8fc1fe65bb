/*
 * Checks the refusals that stop a download which cannot be kept: a per-file byte limit, and free
 * space on the target volume that must still leave a reserve. CaseLimits turns a table row into
 * DownloadLimits; refusalBeforeBody judges an announced length before any body arrives,
 * refusalWhileReading the bytes actually received, and each returns the user-facing message, or
 * nothing when the download may go on.
 */
#include "common/disk_space.h"
#include "net/download_limits.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;

TEST(FreeSpaceReserve, IsHalfAGibibyteOrFivePercent)
{
    // The reserve is the larger of 512 MiB and 5 percent of the total: 5 percent of 10 GiB is
    // exactly 512 MiB, of 100 GiB it is 5 GiB.
    EXPECT_EQ(freeSpaceReserve(0), 512 * MiB);
    EXPECT_EQ(freeSpaceReserve(520 * MiB), 512 * MiB);
    EXPECT_EQ(freeSpaceReserve(10 * GiB), 512 * MiB);
    EXPECT_EQ(freeSpaceReserve(100 * GiB), 5 * GiB);
}

TEST(DiskSpaceMessage, RoundsTheNeedUpAndTheSpaceDown)
{
    // Sizes are given in units of 1 MiB, and UINT64_MAX rounds up to 17592186044416 MB without
    // wrapping.
    EXPECT_EQ(diskSpaceMessage(1, "D:", MiB - 1), "Not enough disk space: 1 MB needed on D:, 0 MB available.");
    EXPECT_EQ(diskSpaceMessage(300 * MiB, "C:", 2 * GiB + MiB / 2),
              "Not enough disk space: 300 MB needed on C:, 2048 MB available.");
    EXPECT_EQ(diskSpaceMessage(UINT64_MAX, "\\\\server\\share", 0),
              "Not enough disk space: 17592186044416 MB needed on \\\\server\\share, 0 MB available.");
}

// A small volume: 520 MiB in all, all but 8 MiB beyond the reserve taken.
const VolumeSpace smallVolume{520 * MiB, 520 * MiB, "C:"};
// Free bytes come first, then total bytes, then the name shown in messages.
const VolumeSpace largeVolume{500 * GiB, 1000 * GiB, "C:"};

// The limits of a case: a file limit (0: none) and the volume, if known.
struct CaseLimits {
    std::uint64_t maxFileBytes;
    const VolumeSpace* volume;

    DownloadLimits limits() const
    {
        DownloadLimits result;
        result.maxFileBytes = maxFileBytes;
        // A null volume leaves result.volume at its default, which the volumeUnknown rows show
        // skips the space check even for 100 GiB.
        if (volume) result.volume = *volume;
        return result;
    }
};

struct BeforeBodyCase {
    const char* name;
    CaseLimits limits;
    std::uint64_t offset;
    std::optional<std::uint64_t> fileLength;
    std::optional<std::string> refusal;
};

class RefusalBeforeBody : public testing::TestWithParam<BeforeBodyCase> {};

TEST_P(RefusalBeforeBody, RefusesWhatCannotBeKept)
{
    EXPECT_EQ(refusalBeforeBody(GetParam().limits.limits(), GetParam().offset, GetParam().fileLength), GetParam().refusal);
}

// What must fit is the rest of the file plus the reserve: on smallVolume 8 MiB + 512 MiB fills the
// 520 MiB free exactly and passes, one byte more needs 521 MB; a resume at 4 MiB of 12 MiB needs
// only the remaining 8 MiB. A length equal to the file limit passes, and the largest length
// saturates instead of wrapping when the reserve is added.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusalBeforeBody,
    testing::Values(
        BeforeBodyCase{"fits", {0, &smallVolume}, 0, 8 * MiB, std::nullopt},
        BeforeBodyCase{"lengthUnknown", {8 * MiB, &smallVolume}, 0, std::nullopt, std::nullopt},
        BeforeBodyCase{"volumeUnknown", {0, nullptr}, 0, 100 * GiB, std::nullopt},
        BeforeBodyCase{"leavesLessThanTheReserve", {0, &smallVolume}, 0, 8 * MiB + 1,
                       "Not enough disk space: 521 MB needed on C:, 520 MB available."},
        BeforeBodyCase{"onlyTheRestCountsOnResume", {0, &smallVolume}, 4 * MiB, 12 * MiB, std::nullopt},
        BeforeBodyCase{"atTheLimit", {8 * MiB, &largeVolume}, 0, 8 * MiB, std::nullopt},
        BeforeBodyCase{"pastTheLimit", {8 * MiB, &largeVolume}, 0, 8 * MiB + 1,
                       "Download failed: the file is larger than 8 MB"},
        BeforeBodyCase{"largestLength", {0, &largeVolume}, 0, UINT64_MAX,
                       "Not enough disk space: 17592186044416 MB needed on C:, 512000 MB available."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RefusalBeforeBody, HundredGibibytesFitOnlyWhereTheyLeaveTheReserve)
{
    // 500 GiB free of 1000 GiB: the reserve is 50 GiB, so 100 GiB fit.
    EXPECT_EQ(refusalBeforeBody(CaseLimits{0, &largeVolume}.limits(), 0, 100 * GiB), std::nullopt);
    // 100 GiB plus the 50 GiB reserve is 153600 MB against 122880 MB free.
    const VolumeSpace nearlyFull{120 * GiB, 1000 * GiB, "E:"};
    EXPECT_EQ(refusalBeforeBody(CaseLimits{0, &nearlyFull}.limits(), 0, 100 * GiB),
              "Not enough disk space: 153600 MB needed on E:, 122880 MB available.");
}

struct WhileReadingCase {
    const char* name;
    CaseLimits limits;
    std::uint64_t offset;
    std::uint64_t bodyBytes;
    std::optional<std::uint64_t> announcedBody;
    std::optional<std::string> refusal;
};

class RefusalWhileReading : public testing::TestWithParam<WhileReadingCase> {};

TEST_P(RefusalWhileReading, StopsABodyThatOverflows)
{
    EXPECT_EQ(refusalWhileReading(GetParam().limits.limits(), GetParam().offset, GetParam().bodyBytes, GetParam().announcedBody),
              GetParam().refusal);
}

// While reading, the limit counts offset plus received bytes (6 MiB + 2 MiB + 1 passes 8 MiB), a
// body longer than announced is refused, and without an announcement the space check runs on what
// was received. The limit text shows 98765 as 96 KB, truncated, and 1000 in bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusalWhileReading,
    testing::Values(
        WhileReadingCase{"withinAll", {8 * MiB, &smallVolume}, 0, 8 * MiB, 8 * MiB, std::nullopt},
        WhileReadingCase{"longerThanAnnounced", {0, &largeVolume}, 0, 101, 100,
                         "Download failed: the server sent more than it announced"},
        WhileReadingCase{"endlessPastTheLimit", {8 * MiB, &largeVolume}, 0, 8 * MiB + 1, std::nullopt,
                         "Download failed: the file is larger than 8 MB"},
        WhileReadingCase{"limitCountsWhatTheFileHeld", {8 * MiB, &largeVolume}, 6 * MiB, 2 * MiB + 1, std::nullopt,
                         "Download failed: the file is larger than 8 MB"},
        WhileReadingCase{"endlessReachesTheReserve", {0, &smallVolume}, 0, 8 * MiB + 65536, std::nullopt,
                         "Not enough disk space: 521 MB needed on C:, 520 MB available."},
        WhileReadingCase{"volumeUnknown", {0, nullptr}, 0, 100 * GiB, std::nullopt, std::nullopt},
        WhileReadingCase{"endlessPastASmallLimit", {98765, &largeVolume}, 0, 98766, std::nullopt,
                         "Download failed: the file is larger than 96 KB"},
        WhileReadingCase{"endlessPastATinyLimit", {1000, &largeVolume}, 0, 1001, std::nullopt,
                         "Download failed: the file is larger than 1000 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
