#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One report on a body being downloaded. `percent` is -1 when the server
// announced no size (`totalBytes` 0).
struct DownloadProgress {
    std::uint64_t totalBytes = 0;
    std::uint64_t downloadedBytes = 0;
    std::uint64_t bytesPerSecond = 0;
    std::int32_t percent = -1;
};

// Counts the bytes of a body as they arrive and decides when to report: at
// most once per 250 ms of the 32-bit millisecond tick counter, with the speed
// over that interval. Portable so the timing rule is tested with made-up ticks.
struct ProgressMeter {
    std::uint64_t totalBytes = 0;
    std::uint64_t downloadedBytes = 0;
    std::uint64_t bytesSinceReport = 0;
    std::uint64_t bytesPerSecond = 0;
    std::uint32_t lastReportTick = 0;
};

constexpr std::uint32_t progressReportIntervalMs = 250;

ProgressMeter startProgressMeter(std::uint64_t totalBytes, std::uint32_t now);

// Adds `count` received bytes at tick `now`; returns a report when at least
// 250 ms have passed since the last one. Tick arithmetic wraps like the
// counter does, after 49.7 days.
std::optional<DownloadProgress> recordReceivedBytes(ProgressMeter& meter, std::uint64_t count, std::uint32_t now);

// Carries the meter over to an answer that writes the file from `offset` on
// (0: from the start again) of a file of `totalBytes` (0: not known). A
// resumed download goes on from the bytes it has, so its percentage does not
// fall back; the speed keeps being measured over the same intervals.
void continueProgressMeter(ProgressMeter& meter, std::uint64_t offset, std::uint64_t totalBytes);

// The closing report of a complete body: 100 % (or -1 without a size) and the
// last measured speed.
DownloadProgress finalProgress(const ProgressMeter& meter);

// The status line shown while downloading, in the run's language, e.g.
// "Downloading... 42% - 1205 KB/s", or with no announced size
// "Downloading... 350 KB - 120 KB/s".
std::string progressStatusLine(const std::string& statusText, const DownloadProgress& progress);
