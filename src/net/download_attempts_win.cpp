// FileDownloader's GET into a file: the first request, then attempt after
// attempt until the file is whole or the rules of net/download_attempts.h
// give up on it.

#include "net/file_downloader_win.h"

#include <memory>
#include <optional>
#include <stdexcept>

#include "common/disk_space_win.h"
#include "net/body_reading_win.h"
#include "net/download_attempts.h"
#include "net/download_file_win.h"
#include "net/http_answer_win.h"
#include "net/http_request_win.h"
#include "net/request_calls_win.h"

namespace {

// Only the first request gets several sends; each later attempt is sent once and is paid for from
// the resume budget.
constexpr int sendAttempts = 3;

// One download's state across its attempts.
struct DownloadRun {
    // DownloadFile uses `fileBase` only with a caller's handle, as the offset writing starts from;
    // without one it writes from byte 0.
    DownloadRun(const std::string& filePath, HANDLE callersFile, std::uint64_t fileBase,
                FileDownloader::WriteObserver written, FileDownloader::ProgressCallback callback,
                std::uint64_t maxBytes)
        : file(filePath, callersFile, std::move(written), fileBase), progress(std::move(callback)),
          maxFileBytes(maxBytes)
    {
    }

    DownloadFile file;
    FileDownloader::ProgressCallback progress;
    std::uint64_t maxFileBytes = 0;
    // For a whole-file download only: a 200 announcing another length throws
    // AnnouncedLengthMismatch before any byte is written.
    std::optional<std::uint64_t> expectedFileBytes;
    // Starts with no total. Each usable answer passes its offset and file length, 0 when unknown,
    // to continueProgressMeter before its body is read.
    ProgressMeter meter = startProgressMeter(0, GetTickCount());
    RequestFacts next;      // what the next request asks for
    std::string validator;  // of the answer the file was started from
    ResumeBudget budget;
};

// Decides what the answer to a sent request is good for and reads its body.
AttemptResult useAnswer(RequestCalls& calls, HINTERNET request, DownloadRun& run, DWORD attemptStart)
{
    bool statusReadable = false;
    const AnswerFacts answer{statusCodeOf(request, statusReadable), contentLengthOf(request),
                             headerText(request, HTTP_QUERY_CONTENT_RANGE)};
    // `run.next` still describes the request just sent, so the decision compares the answer with
    // what was asked for.
    const AnswerDecision decision = decideAnswer(run.next, answer);
    switch (decision.use) {
    case AnswerUse::fail:
        throw std::runtime_error(httpError(answer.status));
    case AnswerUse::retry:
        // An answer that carries no file counts all its time since the attempt began as lost.
        return {AttemptEnd::brokenOff, GetTickCount() - attemptStart};
    case AnswerUse::startOver:
        // lostMs stays 0, so a start-over spends a resume but adds only its pause to the lost
        // time.
        return {AttemptEnd::startOver};
    case AnswerUse::writeFromStart:
    case AnswerUse::continueAtOffset:
        break;
    }
    const bool fromStart = decision.use == AnswerUse::writeFromStart;
    // Told before a byte of the body is read: the caller may want the file
    // from elsewhere, or without the bound it gave.
    if (fromStart && !run.next.part && run.expectedFileBytes && decision.fileLength &&
        *decision.fileLength != *run.expectedFileBytes) {
        throw AnnouncedLengthMismatch(*decision.fileLength);
    }
    // A whole file is read from offset 0. A continuation is read from the bytes already in the
    // file, which is where its 206 starts.
    const BodyReading reading{fromStart ? 0 : run.file.size(), decision.fileLength, decision.bodyLength,
                              {run.maxFileBytes, volumeSpaceOf(run.file.folder())}};
    // Both limits are checked before the file is emptied, so a refused answer leaves the earlier
    // file as it was.
    if (const auto refusal = refusalBeforeBody(reading.limits, reading.offset, reading.fileLength)) {
        throw std::runtime_error(*refusal);
    }
    if (fromStart) {
        run.file.startFromZero();
        // The validator comes from this answer because from here on the file holds its bytes; a
        // continuation keeps the earlier one.
        run.validator =
            resumeValidator(headerText(request, HTTP_QUERY_ETAG), headerText(request, HTTP_QUERY_LAST_MODIFIED));
    }
    // Later range answers are compared with this length, so a file that changed size makes the
    // download start over.
    run.next.knownLength = decision.fileLength;
    continueProgressMeter(run.meter, reading.offset, decision.fileLength.value_or(0));
    TransferPace pace = startTransferPace(attemptStart);
    return readBody(calls, request, run.file, reading, run.meter, pace, run.progress);
}

}  // namespace

AnnouncedLengthMismatch::AnnouncedLengthMismatch(std::uint64_t announced)
    : std::runtime_error("The server announces a file of another length"), announcedBytes(announced)
{
}

bool FileDownloader::download(const std::string& url, const std::string& filePath, ProgressCallback progress)
{
    return download(url, filePath, nullptr, std::move(progress), {});
}

bool FileDownloader::download(const std::string& url, const std::string& filePath, HANDLE file,
                              ProgressCallback progress, WriteObserver written)
{
    return downloadTarget({url, filePath, file, 0, std::nullopt}, std::move(progress), std::move(written));
}

bool FileDownloader::downloadPart(const std::string& url, const std::string& filePath, HANDLE file,
                                  std::uint64_t fileOffset, const FilePart& part, ProgressCallback progress,
                                  WriteObserver written)
{
    // `fileOffset` places the part in the caller's file, while the part's own numbers count bytes
    // on the server.
    return downloadTarget({url, filePath, file, fileOffset, part}, std::move(progress), std::move(written));
}

bool FileDownloader::downloadTarget(const Target& target, ProgressCallback progress, WriteObserver written)
{
    try {
        return downloadOrThrow(target, std::move(progress), std::move(written));
    } catch (const std::exception&) {
        throw;
    } catch (...) {
        throw std::runtime_error("Unknown error during download");
    }
}

InternetHandle FileDownloader::openDownloadRequest(const std::string& url, const std::string& path,
                                                   const std::string& extraHeaders)
{
    InternetHandle request = openGetRequest(url, path);
    if (!request) return request;
    applyTimeouts(request.get(), timeoutMs);
    if (noCache) addHeaders(request.get(), cacheHeaders);  // best effort: the download works without them
    // Without its range headers the request would ask for the wrong bytes, so failing to add them
    // yields an empty handle. The cache headers above may be dropped.
    if (!extraHeaders.empty() && !addHeaders(request.get(), extraHeaders)) return {};
    return request;
}

// Sends the download's first request. A server that is briefly unreachable
// gets three chances, with growing pauses (1, 2, 3 s) between them; the
// time they took counts against the resumes.
InternetHandle FileDownloader::sendFirstRequest(const std::string& url, const std::string& path,
                                                const std::string& headers, std::unique_ptr<RequestCalls>& calls,
                                                ResumeBudget& budget)
{
    // Lost time runs from the first try, so the failed sends and their pauses are charged to the
    // budget. The successful send itself is not.
    const DWORD firstTry = GetTickCount();
    for (int attempt = 1; attempt <= sendAttempts; ++attempt) {
        InternetHandle request = openDownloadRequest(url, path, headers);
        if (!request) throw std::runtime_error("Failed to create HTTP request");
        const DWORD sendStart = GetTickCount();
        if (sendWithin(*calls, request.get())) {
            countLostTime(budget, sendStart - firstTry);
            return request;
        }
        letGoOfAttempt(calls, request);
        Sleep(1000 * attempt);
    }
    throw std::runtime_error("Failed to send HTTP request");
}

// The headers of the next request: the rest of the part, the rest of the
// file, or none for the whole file.
std::string nextRequestHeaders(const RequestFacts& next, const std::string& validator)
{
    if (next.part) return partRequestHeaders(*next.part, next.offset, validator);
    return next.offset > 0 ? rangeRequestHeaders(next.offset, validator) : "";
}

bool FileDownloader::downloadOrThrow(const Target& target, ProgressCallback progress, WriteObserver written)
{
    const std::string& url = target.url;
    connect(url);
    const std::string path = requestTarget(crackUrlOrThrow(url));
    // A part is a file of its own: no longer than the part.
    const std::uint64_t limit = target.part ? target.part->length : maxFileBytes;
    DownloadRun run(target.filePath, target.file, target.fileOffset, std::move(written), std::move(progress), limit);
    run.expectedFileBytes = expectedFileBytes;
    run.next.part = target.part;
    if (target.part) run.next.knownLength = target.part->length;
    auto calls = std::make_unique<RequestCalls>();
    DWORD attemptStart = GetTickCount();
    InternetHandle request = sendFirstRequest(url, path, nextRequestHeaders(run.next, run.validator), calls, run.budget);

    while (true) {
        // Starts as a broken-off attempt that lost all its time, which is what a request that was
        // never sent stays.
        AttemptResult result{AttemptEnd::brokenOff, GetTickCount() - attemptStart};  // no answer
        try {
            if (request) result = useAnswer(*calls, request.get(), run, attemptStart);
        } catch (...) {
            abandon(request);  // a refused body may still be streaming in
            throw;
        }
        if (leavesBodyUnread(result.end)) abandon(request);
        letGoOfAttempt(calls, request);
        // From here on, an error status is a retry, not a failure: only the first request's answer
        // can end the download with an HTTP error.
        run.next.first = false;
        switch (result.end) {
        case AttemptEnd::complete:
            run.file.keep();
            if (run.progress) run.progress(finalProgress(run.meter));
            return true;
        case AttemptEnd::stoppedByCallback:
            run.file.keep();
            return false;
        case AttemptEnd::writeFailed:
            // A write failure is not retried. DownloadFile deletes the file unless it is kept or
            // the caller holds it.
            return false;
        case AttemptEnd::startOver:
        case AttemptEnd::brokenOff:
            break;
        }
        // A broken attempt resumes from what the file holds. A start-over asks for the whole file
        // again, whose 200 then empties the file.
        run.next.offset = resumeOffsetAfter(result.end, run.file.size());
        const auto pause = nextResumePause(run.budget, result.lostMs);
        // Once the resumes or the allowed lost time run out, the download returns false, and a
        // file it created is deleted.
        if (!pause) return false;
        Sleep(*pause);

        attemptStart = GetTickCount();
        request = openDownloadRequest(url, path, nextRequestHeaders(run.next, run.validator));
        // A request that could not be opened is empty, so the next pass counts the attempt as
        // broken off with its time lost.
        if (request && !sendWithin(*calls, request.get())) letGoOfAttempt(calls, request);
    }
}

bool FileDownloader::readToFile(HINTERNET request, const std::string& filePath, ProgressCallback progress)
{
    DownloadFile file(filePath, nullptr, {}, 0);
    const auto length = contentLengthOf(request);
    // The announced length is both the file's and the body's, since this answer is read from byte
    // 0.
    const BodyReading reading{0, length, length, {maxFileBytes, volumeSpaceOf(file.folder())}};
    if (const auto refusal = refusalBeforeBody(reading.limits, 0, length)) throw std::runtime_error(*refusal);
    file.startFromZero();

    // Unlike downloadOrThrow, the meter knows the total from the start, and there is a single
    // attempt: any break returns false without resuming.
    ProgressMeter meter = startProgressMeter(length.value_or(0), GetTickCount());
    TransferPace pace = startTransferPace(GetTickCount());
    RequestCalls calls;
    const AttemptResult result = readBody(calls, request, file, reading, meter, pace, progress);
    if (result.end == AttemptEnd::complete) {
        file.keep();
        if (progress) progress(finalProgress(meter));
        return true;
    }
    if (result.end == AttemptEnd::stoppedByCallback) file.keep();  // stopped on purpose: the partial file stays
    return false;
}
