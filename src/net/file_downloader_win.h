#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "common/handles_win.h"
#include "net/download_attempts.h"
#include "net/download_progress.h"

class RequestCalls;
struct ResumeBudget;

// The first answer announced a file of another length than the caller
// expected (FileDownloader::expectedFileBytes); nothing of its body was read.
struct AnnouncedLengthMismatch : std::runtime_error {
    explicit AnnouncedLengthMismatch(std::uint64_t announced);
    std::uint64_t announcedBytes = 0;
};

// The HTTP client: GET into a file with progress reports, and POST of a JSON
// body. Every download and every POST runs on a fresh WinINet root handle and
// connection; only the settings below carry over. Failures throw runtime
// errors whose texts are shown to the user.
class FileDownloader {
public:
    using ProgressInfo = DownloadProgress;
    // Returns false to stop the download. May be empty.
    using ProgressCallback = std::function<bool(const ProgressInfo&)>;
    // Told of every piece written into the file, with the offset it went
    // to, on the downloading thread; a file that starts over is told so with
    // an empty piece at offset 0. May be empty.
    using WriteObserver = std::function<void(std::uint64_t offset, std::span<const std::uint8_t> bytes)>;

    FileDownloader() = default;
    ~FileDownloader();
    FileDownloader(const FileDownloader&) = delete;
    FileDownloader& operator=(const FileDownloader&) = delete;

    // Closes any open handles and opens a root handle and a connection for
    // the URL's host and port. Returns true or throws.
    bool connect(const std::string& url);

    // A GET request for `path` on the open connection; empty when the URL
    // cannot be parsed or WinINet refuses the request.
    InternetHandle openGetRequest(const std::string& url, const std::string& path);

    // GETs `url` into `filePath` (UTF-8). A transfer that breaks off goes on
    // from where it stopped (see net/download_attempts.h for how often and
    // how long). True when the whole body was written; false when it could
    // not be had or written (the partial file is deleted) or the callback
    // stopped it (the partial file stays). Throws on every other failure,
    // among them a body that the limits below refuse (the file is deleted).
    bool download(const std::string& url, const std::string& filePath, ProgressCallback progress);

    // The same into `file`, which the caller made at `filePath` and holds
    // open for writing without sharing it: the download writes only through
    // that handle, from its start, so no other program can change a byte of
    // it on the way. Whatever the end, the file is left to the caller.
    bool download(const std::string& url, const std::string& filePath, HANDLE file, ProgressCallback progress,
                  WriteObserver written);

    // Downloads `part` of the file at `url` into `file` (held by the caller as
    // above), written from `fileOffset` on: the part is the download's whole
    // file, asked for with one range per request, resumed like any download,
    // and never longer than the part. Only answers that carry exactly the
    // bytes asked for, of a file of the part's file length, are written (see
    // decideAnswer); a server that answers with the whole file (200) fails it.
    bool downloadPart(const std::string& url, const std::string& filePath, HANDLE file, std::uint64_t fileOffset,
                      const FilePart& part, ProgressCallback progress, WriteObserver written);

    // The body-reading step of `download`, on a request that answered 200,
    // without resuming.
    bool readToFile(HINTERNET request, const std::string& filePath, ProgressCallback progress);

    // POSTs the JSON `body`, following up to nine redirects with the same
    // method and body, and returns the text of the final 200 answer.
    std::string post(const std::string& url, const std::string& body);

private:
    // Declared before `connection` so that the connection is closed first.
    InternetHandle rootHandle;
    InternetHandle connection;

public:
    std::string userAgent = "Setup/1.0";
    std::uint32_t timeoutMs = 30000;  // connect, send and receive alike
    bool noCache = false;
    // The largest file `download` writes; 0: no limit but the free space
    // that the volume keeps (common/disk_space.h).
    std::uint64_t maxFileBytes = 0;
    // The length the whole file must have, when the caller knows it: a first
    // answer announcing another throws AnnouncedLengthMismatch before its
    // body is read. None: any length.
    std::optional<std::uint64_t> expectedFileBytes;

private:
    struct Target {
        const std::string& url;
        const std::string& filePath;
        HANDLE file = nullptr;
        std::uint64_t fileOffset = 0;
        std::optional<FilePart> part;
    };

    // Set when a request is let go with its body still arriving: Wine's
    // WinINet reads a body to its end before it closes the request (also
    // when its connection or root handle is closed), which for an endless
    // body is never. Such handles stay open until the process ends.
    bool handlesAbandoned = false;

    void abandon(InternetHandle& request);
    void closeHandles();
    bool sendWithin(RequestCalls& calls, HINTERNET request);
    InternetHandle sendFirstRequest(const std::string& url, const std::string& path, const std::string& headers,
                                    std::unique_ptr<RequestCalls>& calls, ResumeBudget& budget);
    void letGoOfAttempt(std::unique_ptr<RequestCalls>& calls, InternetHandle& request);

    // A GET request with the downloader's headers and time-outs, and
    // `extraHeaders` (CR LF lines); empty when it cannot be made.
    InternetHandle openDownloadRequest(const std::string& url, const std::string& path, const std::string& extraHeaders);
    bool downloadTarget(const Target& target, ProgressCallback progress, WriteObserver written);
    bool downloadOrThrow(const Target& target, ProgressCallback progress, WriteObserver written);
    std::string postOrThrow(const std::string& url, const std::string& body);
};
