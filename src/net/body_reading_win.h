#pragma once

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <optional>

#include "net/download_attempts.h"
#include "net/download_limits.h"
#include "net/download_progress.h"
#include "net/file_downloader_win.h"
#include "net/transfer_pace.h"

class DownloadFile;
class RequestCalls;

// The body of one answer as it is about to be read.
struct BodyReading {
    std::uint64_t offset = 0;  // what the file held before it
    std::optional<std::uint64_t> fileLength;
    std::optional<std::uint64_t> bodyLength;
    DownloadLimits limits;
};

// Reads the body on the request's own thread (see RequestCalls) and writes
// it into the file as it arrives, reporting progress. A body that stops
// before the file is complete, falls silent past the time-out or crawls
// below the pace breaks off; one that the limits refuse throws their reason.
AttemptResult readBody(RequestCalls& calls, HINTERNET request, DownloadFile& file, const BodyReading& reading,
                       ProgressMeter& meter, TransferPace& pace, const FileDownloader::ProgressCallback& progress);
