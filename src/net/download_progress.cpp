/*
 * Turns the byte counts of a downloading body into progress reports at most every 250 ms, and
 * those reports into the status line. A meter is made by startProgressMeter and fed by
 * recordReceivedBytes as pieces arrive. continueProgressMeter may move it to a new answer's offset
 * and size, and finalProgress closes it; each report can then go through progressStatusLine.
 */
#include "net/download_progress.h"

#include "text/display_language.h"

namespace {

std::int32_t percentOf(std::uint64_t downloaded, std::uint64_t total)
{
    // A total of 0 means no announced size: -1 keeps the division out and makes the status line
    // show kilobytes instead of a percentage.
    if (total == 0) return -1;
    return static_cast<std::int32_t>(downloaded * 100 / total);
}

}  // namespace

ProgressMeter startProgressMeter(std::uint64_t totalBytes, std::uint32_t now)
{
    ProgressMeter meter;
    meter.totalBytes = totalBytes;
    meter.lastReportTick = now;
    return meter;
}

std::optional<DownloadProgress> recordReceivedBytes(ProgressMeter& meter, std::uint64_t count, std::uint32_t now)
{
    meter.downloadedBytes += count;
    meter.bytesSinceReport += count;
    // Unsigned subtraction wraps with the counter, so last 4294967200 and now 100 still give 196
    // ms.
    const std::uint32_t elapsed = now - meter.lastReportTick;
    if (elapsed < progressReportIntervalMs) return std::nullopt;
    // Elapsed is at least 250 here, so no division by zero; 60000 bytes over 300 ms gives 200000
    // bytes per second.
    meter.bytesPerSecond = meter.bytesSinceReport * 1000 / elapsed;
    meter.bytesSinceReport = 0;
    meter.lastReportTick = now;
    return DownloadProgress{meter.totalBytes, meter.downloadedBytes, meter.bytesPerSecond,
                            percentOf(meter.downloadedBytes, meter.totalBytes)};
}

void continueProgressMeter(ProgressMeter& meter, std::uint64_t offset, std::uint64_t totalBytes)
{
    meter.totalBytes = totalBytes;
    // The tick and the bytes since the last report stay as they are, so the speed interval runs on
    // across answers.
    meter.downloadedBytes = offset;
}

DownloadProgress finalProgress(const ProgressMeter& meter)
{
    return DownloadProgress{meter.totalBytes, meter.downloadedBytes, meter.bytesPerSecond,
                            meter.totalBytes != 0 ? 100 : -1};
}

std::string progressStatusLine(const std::string& statusText, const DownloadProgress& progress)
{
    // The line's own text puts the space after the status; one given with
    // the status already is not doubled.
    std::string_view status = statusText;
    while (status.ends_with(' ')) status.remove_suffix(1);
    // Kilobytes per second by integer division: 1023 bytes per second shows as 0.
    const std::string speed = std::to_string(progress.bytesPerSecond / 1024);
    if (progress.percent >= 0) {
        const std::string percent = std::to_string(progress.percent);
        return formatText(texts().downloadPercent, {{"status", status}, {"percent", percent}, {"speed", speed}});
    }
    const std::string size = std::to_string(progress.downloadedBytes / 1024);
    return formatText(texts().downloadBytes, {{"status", status}, {"size", size}, {"speed", speed}});
}
