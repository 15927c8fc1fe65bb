/*
 * Checks the download pace watchdog and the sizing of reads. A transfer counts as too slow once a
 * minute passes without 60 KiB arriving, which is 1 KiB/s. Receiving 60 KiB starts a fresh minute,
 * while smaller amounts do not. Elapsed times come from 32-bit tick differences that must survive
 * the counter wrapping, and the wait for one piece is capped at what is left of the minute. Read
 * sizes aim at a quarter second of data at the measured speed, stay between 8 KiB and 1 MiB, and
 * at most double from one read to the next.
 */
#include "net/transfer_pace.h"

#include <gtest/gtest.h>

namespace {

TEST(TransferPace, FailsAfterAMinuteBelowOneKibPerSecond)
{
    TransferPace pace = startTransferPace(1000);
    recordTransfer(pace, 30 * 1024, 20000);
    recordTransfer(pace, 29 * 1024, 60000);
    EXPECT_FALSE(isTooSlow(pace, 60999));
    // The minute began at 1000 and only 59 KiB arrived by 61000, so 60000 ms have passed without
    // progress.
    EXPECT_TRUE(isTooSlow(pace, 61000));  // 59 KiB in 60 s
    EXPECT_EQ(timeWithoutProgress(pace, 61000), 60000u);
}

TEST(TransferPace, EachSixtyKibStartsANewMinute)
{
    TransferPace pace = startTransferPace(0);
    recordTransfer(pace, 60 * 1024, 50000);
    EXPECT_EQ(timeWithoutProgress(pace, 50000), 0u);
    EXPECT_FALSE(isTooSlow(pace, 109999));
    // One byte does not complete the next 60 KiB, so the minute started at 50000 still ends at
    // 110000.
    recordTransfer(pace, 1, 109999);
    EXPECT_TRUE(isTooSlow(pace, 110000));
}

TEST(TransferPace, SurvivesTheTickCounterWrapping)
{
    TransferPace pace = startTransferPace(0xFFFFF000u);
    // The tick difference 0x00001000 - 0xFFFFF000, taken modulo 2^32, is 0x2000 ms, about 8 s.
    EXPECT_FALSE(isTooSlow(pace, 0x00001000u));  // 8 s later
    EXPECT_EQ(timeWithoutProgress(pace, 0x00001000u), 0x2000u);
}

TEST(NextReadSize, AQuarterSecondAtTheLastSpeedGrowingAtMostTwofoldWithinEightKibAndOneMib)
{
    struct Case {
        const char* what;
        std::uint64_t bytesPerSecond;
        std::uint32_t lastReadSize;
        std::uint32_t expected;
    };
    // The size is speed / 4, clamped to 8192..1048576 and to twice the last size, and a last size
    // of 0 gives 8192. Examples: 100000 B/s gives 25000, and 1024 B/s gives 256, raised to 8192.
    // Shrinking has no limit, so 40000 B/s drops a 1 MiB read straight to 10000.
    const Case cases[] = {
        {"nothing measured yet", 0, 0, 8192},
        {"the first read, however fast its start", UINT64_MAX, 0, 8192},
        {"a crawl: a little at a time", 1024, 65536, 8192},
        {"a quarter second's worth", 100000, 65536, 25000},
        {"a quarter second at 1 MiB/s", 1u << 20, 262144, 262144},
        {"a read served at once from WinINet's buffer grows the next one twofold only", UINT64_MAX, 16384, 32768},
        {"fast: large buffers", 10u << 20, 1048576, 1048576},
        {"never past 1 MiB", UINT64_MAX, 1048576, 1048576},
        {"a slower body shrinks the read at once", 40000, 1048576, 10000},
    };
    for (const Case& c : cases) EXPECT_EQ(nextReadSize(c.bytesPerSecond, c.lastReadSize), c.expected) << c.what;
}

TEST(NextReadSize, AFastBodyReachesWholeMebibytesWithinAFewReads)
{
    std::uint32_t size = 0;
    std::uint64_t readBeforeFullSize = 0;
    int reads = 0;
    // At unlimited speed each call doubles the last size: 8, 16, 32, 64, 128, 256 and 512 KiB are
    // the seven reads below 1 MiB, summing to 1016 KiB = 1040384 bytes.
    while ((size = nextReadSize(UINT64_MAX, size)) < 1048576u) {
        readBeforeFullSize += size;
        ++reads;
    }
    EXPECT_EQ(reads, 7);                      // 8, 16, ... 512 KiB
    EXPECT_EQ(readBeforeFullSize, 1040384u);      // less than a mebibyte read small
}

TEST(TransferPace, APieceIsWaitedForOnlyUntilThePaceWouldFail)
{
    struct Case {
        const char* what;
        std::uint32_t now;
        std::uint32_t waitMs;
    };
    const Case cases[] = {
        {"at the start: the whole minute", 5000, 60000},
        {"later: what is left of it", 45000, 20000},
        {"at the minute's end: none", 65000, 0},
        {"past it: none", 90000, 0},
    };
    // The minute starts at 5000, so the wait is 65000 - now, and never negative: at 45000 it
    // leaves 20000.
    const TransferPace pace = startTransferPace(5000);
    for (const Case& c : cases) EXPECT_EQ(longestWaitForPiece(pace, c.now), c.waitMs) << c.what;
}

}  // namespace
