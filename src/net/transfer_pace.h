#pragma once

#include <cstdint>

// How fast a body must move, and how much each read asks for. Portable, so
// both rules are tested with made-up ticks and speeds.

constexpr std::uint32_t slowWindowMs = 60000;
constexpr std::uint64_t slowWindowBytes = 60 * 1024;  // 1 KiB/s over the window

// Whether a transfer still moves: a window that restarts whenever it has
// seen 60 KiB, so a transfer fails the pace once a window has lasted 60 s.
struct TransferPace {
    std::uint32_t windowStartTick = 0;
    std::uint64_t windowBytes = 0;
};

TransferPace startTransferPace(std::uint32_t now);
void recordTransfer(TransferPace& pace, std::uint64_t bytes, std::uint32_t now);
bool isTooSlow(const TransferPace& pace, std::uint32_t now);
// The time since the transfer last made progress (32-bit tick arithmetic).
std::uint32_t timeWithoutProgress(const TransferPace& pace, std::uint32_t now);
// How long the next piece of the body may be waited for: no longer than
// until the pace would fail (0 once it has).
std::uint32_t longestWaitForPiece(const TransferPace& pace, std::uint32_t now);

// How much the next read asks for: about a quarter second's worth at the
// speed measured last, between 8 KiB and 1 MiB, and at most twice the last
// read. A read returns only once it has all it asked for (or the body ends),
// so a slow transfer reads little at a time and is seen moving; a fast one
// reads large buffers, since every read costs a round trip through WinINet
// (under Wine, 1 MiB reads into reused buffers move a fast body two to three
// times as fast as 64 KiB reads). Growing step by step keeps one read served
// at once from WinINet's buffer, which looks endlessly fast, from asking for
// far more than the body brings in a quarter second. A transfer that drops
// at once from fast to a crawl may still leave a read unfinished past the
// time-out: that attempt breaks off and the download resumes with small reads.
std::uint32_t nextReadSize(std::uint64_t bytesPerSecond, std::uint32_t lastReadSize);
