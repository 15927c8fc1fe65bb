#include "net/body_reading_win.h"

#include <stdexcept>

#include "net/download_file_win.h"
#include "net/request_calls_win.h"

namespace {

AttemptResult readPieces(RequestCalls& calls, DownloadFile& file, const BodyReading& reading, ProgressMeter& meter,
                         TransferPace& pace, const FileDownloader::ProgressCallback& progress)
{
    std::uint64_t bodyBytes = 0;
    while (true) {
        auto piece = calls.nextPiece(longestWaitForPiece(pace, GetTickCount()));
        const DWORD now = GetTickCount();
        if (!piece) return {AttemptEnd::brokenOff, timeWithoutProgress(pace, now)};
        const auto received = static_cast<DWORD>(piece->size());
        if (received > 0) {
            const auto refusal = refusalWhileReading(reading.limits, reading.offset, bodyBytes + received, reading.bodyLength);
            if (refusal) throw std::runtime_error(*refusal);
            // A file that could not be written whole is as broken as one
            // that could not be read whole, and no retry mends it.
            if (!file.append(piece->data(), received)) return {AttemptEnd::writeFailed};
            bodyBytes += received;
            recordTransfer(pace, received, now);
            calls.recycle(std::move(*piece));
        }
        const auto report = recordReceivedBytes(meter, received, now);
        if (report && progress && !progress(*report)) return {AttemptEnd::stoppedByCallback};
        if (received == 0) break;
        if (isTooSlow(pace, now)) return {AttemptEnd::brokenOff, timeWithoutProgress(pace, now)};
    }
    // WinINet ends a body cut short by the server like a complete one: only
    // the length tells them apart.
    if (reading.fileLength && file.size() < *reading.fileLength) {
        return {AttemptEnd::brokenOff, timeWithoutProgress(pace, GetTickCount())};
    }
    return {AttemptEnd::complete};
}

}  // namespace

AttemptResult readBody(RequestCalls& calls, HINTERNET request, DownloadFile& file, const BodyReading& reading,
                       ProgressMeter& meter, TransferPace& pace, const FileDownloader::ProgressCallback& progress)
{
    calls.startReading(request);
    AttemptResult result;
    try {
        result = readPieces(calls, file, reading, meter, pace, progress);
    } catch (...) {
        calls.stopReading();
        throw;
    }
    // A body left before its end may have a read under way.
    if (result.end != AttemptEnd::complete) calls.stopReading();
    return result;
}
