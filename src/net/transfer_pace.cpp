/*
 * Measures whether a transfer still moves and sizes its reads. A pace is a window start tick plus
 * the bytes counted since it began; recordTransfer restarts the window once 60 KiB arrive, and the
 * checks measure time from that start.
 */
#include "net/transfer_pace.h"

#include <algorithm>

TransferPace startTransferPace(std::uint32_t now)
{
    return {now, 0};
}

void recordTransfer(TransferPace& pace, std::uint64_t bytes, std::uint32_t now)
{
    pace.windowBytes += bytes;
    if (pace.windowBytes >= slowWindowBytes) pace = startTransferPace(now);
}

bool isTooSlow(const TransferPace& pace, std::uint32_t now)
{
    return timeWithoutProgress(pace, now) >= slowWindowMs;
}

std::uint32_t timeWithoutProgress(const TransferPace& pace, std::uint32_t now)
{
    return now - pace.windowStartTick;
}

std::uint32_t longestWaitForPiece(const TransferPace& pace, std::uint32_t now)
{
    return slowWindowMs - std::min(timeWithoutProgress(pace, now), slowWindowMs);
}

std::uint32_t nextReadSize(std::uint64_t bytesPerSecond, std::uint32_t lastReadSize)
{
    constexpr std::uint64_t smallest = 8 * 1024;
    constexpr std::uint64_t largest = 1024 * 1024;
    const std::uint64_t grown = std::max<std::uint64_t>(smallest, 2 * std::uint64_t{lastReadSize});
    // From 0 B/s and no last read this gives 8 KiB; at 2,000,000 B/s after a 64 KiB read,
    // min(500000, 131072) keeps 128 KiB.
    return static_cast<std::uint32_t>(std::clamp(std::min(bytesPerSecond / 4, grown), smallest, largest));
}
