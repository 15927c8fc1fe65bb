#include "net/file_downloader_win.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/disk_space_win.h"
#include "common/strings_win.h"
#include "net/download_attempts.h"
#include "net/download_limits.h"
#include "net/request_calls_win.h"
#include "net/url_win.h"

namespace {

constexpr DWORD commonRequestFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI | INTERNET_FLAG_PRAGMA_NOCACHE;
// Only TLS itself: Setup runs elevated and installs what the server sends, so
// an expired certificate or one made out to another host must end the
// download like any other certificate error.
constexpr DWORD secureRequestFlags = INTERNET_FLAG_SECURE;
static_assert(commonRequestFlags == 0x84000300);
static_assert((commonRequestFlags | secureRequestFlags) == 0x84800300);

DWORD requestFlags(bool secure)
{
    return secure ? commonRequestFlags | secureRequestFlags : commonRequestFlags;
}

constexpr DWORD replaceHeader = HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE;
const std::string cacheHeaders =
    "Cache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n";
const std::string contentTypeHeader = "Content-Type: application/json\r\n";

constexpr int sendAttempts = 3;
constexpr int maximumPostRequests = 10;
constexpr DWORD readBufferSize = 65536;
constexpr std::size_t maximumReplyBytes = 1 << 20;

bool addHeaders(HINTERNET request, const std::string& headers)
{
    return HttpAddRequestHeadersA(request, headers.c_str(), static_cast<DWORD>(headers.size()), replaceHeader);
}

// The status code as WinINet reports it; 0 when it cannot be read.
long statusCodeOf(HINTERNET request, bool& readable)
{
    char text[16] = {};
    DWORD length = sizeof(text);
    readable = HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE, text, &length, nullptr);
    return std::atol(text);
}

// A header of the answer as text; none when it is absent.
std::optional<std::string> headerText(HINTERNET request, DWORD query)
{
    std::string text(256, '\0');
    DWORD length = static_cast<DWORD>(text.size());
    DWORD index = 0;
    if (!HttpQueryInfoA(request, query, text.data(), &length, &index)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
        text.assign(length + 1, '\0');
        index = 0;
        if (!HttpQueryInfoA(request, query, text.data(), &length, &index)) return std::nullopt;
    }
    text.resize(length);
    return text;
}

// The announced length; none without one or with one that is no number.
// (A length past 64 bits reads as the largest value, which every limit refuses.)
std::optional<std::uint64_t> contentLengthOf(HINTERNET request)
{
    const auto text = headerText(request, HTTP_QUERY_CONTENT_LENGTH);
    if (!text || text->empty() || text->find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::strtoull(text->c_str(), nullptr, 10);
}

// Wine's WinINet takes a request's time-outs from the request handle only,
// so they are set there as well as on the root handle: without them a server
// that accepts and then stays silent holds a request for ever.
void applyTimeouts(HINTERNET handle, DWORD timeoutMs)
{
    for (const DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT}) {
        InternetSetOptionW(handle, option, &timeoutMs, sizeof(timeoutMs));
    }
}

UrlParts crackUrlOrThrow(const std::string& url)
{
    auto parts = crackUrl(url);
    if (!parts) throw std::runtime_error("Failed to parse URL: " + url);
    return *parts;
}

std::string httpError(long status)
{
    return "HTTP error: " + std::to_string(status);
}

bool writeAll(HANDLE file, const char* data, DWORD size)
{
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

// The file a download writes: opened at the first answer that carries it
// (an HTTP error leaves an older file alone), emptied when the download
// starts over, and deleted when the download ends without it, unless kept.
// A file the caller holds is only written: emptied and filled through the
// caller's handle, and left to the caller whatever the download's end.
class DownloadFile {
public:
    DownloadFile(const std::string& path, HANDLE callersFile, FileDownloader::WriteObserver written)
        : path_(path), widePath_(toWide(path)), callersFile_(callersFile), written_(std::move(written))
    {
    }
    ~DownloadFile()
    {
        if (kept_ || !opened_ || callersFile_) return;
        handle_.reset();
        DeleteFileW(widePath_.c_str());
    }
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Creates the file, or empties it, to be written from byte 0.
    void startFromZero()
    {
        if (callersFile_) {
            LARGE_INTEGER start{};
            if (!SetFilePointerEx(callersFile_, start, nullptr, FILE_BEGIN) || !SetEndOfFile(callersFile_))
                throw std::runtime_error("Failed to open file for writing: " + path_);
        } else {
            handle_.reset();  // first: the open handle shares no writing
            handle_.reset(CreateFileW(widePath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!handle_) throw std::runtime_error("Failed to open file for writing: " + path_);
        }
        opened_ = true;
        size_ = 0;
        if (written_) written_(0, {});
    }

    bool append(const char* data, DWORD count)
    {
        if (!writeAll(callersFile_ ? callersFile_ : handle_.get(), data, count)) return false;
        if (written_) written_(size_, {reinterpret_cast<const std::uint8_t*>(data), count});
        size_ += count;
        return true;
    }

    std::uint64_t size() const { return size_; }

    void keep()
    {
        kept_ = true;
        handle_.reset();
    }

    // The folder the file is written to, whose volume's space counts.
    std::wstring folder() const
    {
        const auto slash = widePath_.find_last_of(L"\\/");
        return slash == std::wstring::npos ? std::wstring(L".") : widePath_.substr(0, slash + 1);
    }

private:
    std::string path_;
    std::wstring widePath_;
    FileHandle handle_;
    HANDLE callersFile_ = nullptr;
    FileDownloader::WriteObserver written_;
    std::uint64_t size_ = 0;
    bool opened_ = false;
    bool kept_ = false;
};

enum class AttemptEnd { complete, stoppedByCallback, startOver, brokenOff, writeFailed };

struct AttemptResult {
    AttemptEnd end = AttemptEnd::brokenOff;
    std::uint32_t lostMs = 0;  // how long the attempt went without progress before it broke off
};
using BodyResult = AttemptResult;

// The body of one answer as it is about to be read.
struct BodyReading {
    std::uint64_t offset = 0;  // what the file held before it
    std::optional<std::uint64_t> fileLength;
    std::optional<std::uint64_t> bodyLength;
    DownloadLimits limits;
};

// Writes the body into the file as it is read, reporting progress. A body
// that stops before the file is complete, falls silent past the time-out or
// crawls below the pace breaks off; one that the limits refuse throws their
// reason.
BodyResult readPieces(RequestCalls& calls, DownloadFile& file, const BodyReading& reading, ProgressMeter& meter,
                      TransferPace& pace, const FileDownloader::ProgressCallback& progress)
{
    std::uint64_t bodyBytes = 0;
    while (true) {
        // No piece is waited for past the moment the pace would fail.
        const std::uint32_t waitMs = slowWindowMs - std::min(timeWithoutProgress(pace, GetTickCount()), slowWindowMs);
        auto piece = calls.nextPiece(waitMs);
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

// Reads the body on the request's own thread (see RequestCalls) into the
// file.
BodyResult readBody(RequestCalls& calls, HINTERNET request, DownloadFile& file, const BodyReading& reading,
                    ProgressMeter& meter, TransferPace& pace, const FileDownloader::ProgressCallback& progress)
{
    calls.startReading(request);
    BodyResult result;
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

// A body left unread is let go of, not closed (see handlesAbandoned).
bool leavesBodyUnread(const AttemptResult& result)
{
    return result.end == AttemptEnd::stoppedByCallback || result.end == AttemptEnd::startOver ||
           result.end == AttemptEnd::writeFailed;
}

// One download's state across its attempts.
struct DownloadRun {
    DownloadRun(const std::string& filePath, HANDLE callersFile, FileDownloader::WriteObserver written,
                FileDownloader::ProgressCallback callback, std::uint64_t maxBytes)
        : file(filePath, callersFile, std::move(written)), progress(std::move(callback)), maxFileBytes(maxBytes)
    {
    }

    DownloadFile file;
    FileDownloader::ProgressCallback progress;
    std::uint64_t maxFileBytes = 0;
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
    const AnswerDecision decision = decideAnswer(run.next, answer);
    switch (decision.use) {
    case AnswerUse::fail:
        throw std::runtime_error(httpError(answer.status));
    case AnswerUse::retry:
        return {AttemptEnd::brokenOff, GetTickCount() - attemptStart};
    case AnswerUse::startOver:
        return {AttemptEnd::startOver};
    case AnswerUse::writeFromStart:
    case AnswerUse::continueAtOffset:
        break;
    }
    const bool fromStart = decision.use == AnswerUse::writeFromStart;
    const BodyReading reading{fromStart ? 0 : run.file.size(), decision.fileLength, decision.bodyLength,
                              {run.maxFileBytes, volumeSpaceOf(run.file.folder())}};
    if (const auto refusal = refusalBeforeBody(reading.limits, reading.offset, reading.fileLength)) {
        throw std::runtime_error(*refusal);
    }
    if (fromStart) {
        run.file.startFromZero();
        run.validator =
            resumeValidator(headerText(request, HTTP_QUERY_ETAG), headerText(request, HTTP_QUERY_LAST_MODIFIED));
    }
    run.next.knownLength = decision.fileLength;
    continueProgressMeter(run.meter, reading.offset, decision.fileLength.value_or(0));
    TransferPace pace = startTransferPace(attemptStart);
    return readBody(calls, request, run.file, reading, run.meter, pace, run.progress);
}

}  // namespace

FileDownloader::~FileDownloader()
{
    closeHandles();
}

void FileDownloader::closeHandles()
{
    if (handlesAbandoned) {
        connection.release();
        rootHandle.release();
        handlesAbandoned = false;
    }
    connection.reset();
    rootHandle.reset();
}

void FileDownloader::abandon(InternetHandle& request)
{
    request.release();
    handlesAbandoned = true;
}

bool FileDownloader::connect(const std::string& url)
{
    closeHandles();
    const UrlParts parts = crackUrlOrThrow(url);

    rootHandle.reset(InternetOpenA(userAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!rootHandle) throw std::runtime_error("Failed to initialize WinINet");
    applyTimeouts(rootHandle.get(), timeoutMs);

    connection.reset(InternetConnectA(rootHandle.get(), parts.host.c_str(), parts.port, nullptr, nullptr,
                                      INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) throw std::runtime_error("Failed to connect to server: " + parts.host);
    return true;
}

InternetHandle FileDownloader::openGetRequest(const std::string& url, const std::string& path)
{
    const auto parts = crackUrl(url);
    if (!parts) return {};
    return InternetHandle(HttpOpenRequestA(connection.get(), "GET", path.c_str(), "HTTP/1.1", nullptr, nullptr,
                                           requestFlags(parts->secure), 0));
}

bool FileDownloader::download(const std::string& url, const std::string& filePath, ProgressCallback progress)
{
    return download(url, filePath, nullptr, std::move(progress), {});
}

bool FileDownloader::download(const std::string& url, const std::string& filePath, HANDLE file,
                              ProgressCallback progress, WriteObserver written)
{
    try {
        return downloadOrThrow(url, filePath, file, std::move(progress), std::move(written));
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
    if (!extraHeaders.empty() && !addHeaders(request.get(), extraHeaders)) return {};
    return request;
}

// Sends a request, waiting for its answer no longer than the time-out and a
// moment for WinINet to report the time-out itself.
bool FileDownloader::sendWithin(RequestCalls& calls, HINTERNET request)
{
    constexpr std::uint32_t reportingMarginMs = 2000;
    return calls.send(request, timeoutMs + reportingMarginMs);
}

// Sends the download's first request. A server that is briefly unreachable
// gets three chances, with growing pauses (1, 2, 3 s) between them; the
// time they took counts against the resumes.
InternetHandle FileDownloader::sendFirstRequest(const std::string& url, const std::string& path,
                                                std::unique_ptr<RequestCalls>& calls, ResumeBudget& budget)
{
    const DWORD firstTry = GetTickCount();
    for (int attempt = 1; attempt <= sendAttempts; ++attempt) {
        InternetHandle request = openDownloadRequest(url, path, {});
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

bool FileDownloader::downloadOrThrow(const std::string& url, const std::string& filePath, HANDLE file,
                                     ProgressCallback progress, WriteObserver written)
{
    connect(url);
    const std::string path = requestTarget(crackUrlOrThrow(url));
    DownloadRun run(filePath, file, std::move(written), std::move(progress), maxFileBytes);
    auto calls = std::make_unique<RequestCalls>();
    DWORD attemptStart = GetTickCount();
    InternetHandle request = sendFirstRequest(url, path, calls, run.budget);

    while (true) {
        AttemptResult result{AttemptEnd::brokenOff, GetTickCount() - attemptStart};  // no answer
        try {
            if (request) result = useAnswer(*calls, request.get(), run, attemptStart);
        } catch (...) {
            abandon(request);  // a refused body may still be streaming in
            throw;
        }
        if (leavesBodyUnread(result)) abandon(request);
        letGoOfAttempt(calls, request);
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
            return false;
        case AttemptEnd::startOver:
            run.next.offset = 0;
            break;
        case AttemptEnd::brokenOff:
            run.next.offset = run.file.size();
            break;
        }
        const auto pause = nextResumePause(run.budget, result.lostMs);
        if (!pause) return false;
        Sleep(*pause);

        attemptStart = GetTickCount();
        const std::string range = run.next.offset > 0 ? rangeRequestHeaders(run.next.offset, run.validator) : "";
        request = openDownloadRequest(url, path, range);
        if (request && !sendWithin(*calls, request.get())) letGoOfAttempt(calls, request);
    }
}

// Closes the request of an attempt that is over, unless a call on it was
// given up on: then the request stays with the stuck thread, and the next
// attempt gets a thread of its own.
void FileDownloader::letGoOfAttempt(std::unique_ptr<RequestCalls>& calls, InternetHandle& request)
{
    if (calls->abandoned()) {
        abandon(request);
        calls = std::make_unique<RequestCalls>();
    }
    request.reset();
}

bool FileDownloader::readToFile(HINTERNET request, const std::string& filePath, ProgressCallback progress)
{
    DownloadFile file(filePath, nullptr, {});
    const auto length = contentLengthOf(request);
    const BodyReading reading{0, length, length, {maxFileBytes, volumeSpaceOf(file.folder())}};
    if (const auto refusal = refusalBeforeBody(reading.limits, 0, length)) throw std::runtime_error(*refusal);
    file.startFromZero();

    ProgressMeter meter = startProgressMeter(length.value_or(0), GetTickCount());
    TransferPace pace = startTransferPace(GetTickCount());
    RequestCalls calls;
    const BodyResult result = readBody(calls, request, file, reading, meter, pace, progress);
    if (result.end == AttemptEnd::complete) {
        file.keep();
        if (progress) progress(finalProgress(meter));
        return true;
    }
    if (result.end == AttemptEnd::stoppedByCallback) file.keep();  // stopped on purpose: the partial file stays
    return false;
}

std::string FileDownloader::post(const std::string& url, const std::string& body)
{
    try {
        return postOrThrow(url, body);
    } catch (const std::exception&) {
        throw;
    } catch (...) {
        throw std::runtime_error("Unknown error during POST request");
    }
}

std::string FileDownloader::postOrThrow(const std::string& url, const std::string& body)
{
    std::string current = url;
    for (int attempt = 0; attempt < maximumPostRequests; ++attempt) {
        connect(current);
        const UrlParts parts = crackUrlOrThrow(current);
        // WinINet would follow a redirect of a POST by itself as a GET (or a
        // body-less POST); this client repeats the POST with its body instead.
        InternetHandle request(HttpOpenRequestA(connection.get(), "POST", requestTarget(parts).c_str(), "HTTP/1.1",
                                                nullptr, nullptr,
                                                requestFlags(parts.secure) | INTERNET_FLAG_NO_AUTO_REDIRECT, 0));
        if (!request) throw std::runtime_error("Failed to create HTTP request");
        applyTimeouts(request.get(), timeoutMs);
        if (!addHeaders(request.get(), "User-Agent: " + userAgent + "\r\n")) {
            throw std::runtime_error("Failed to add User-Agent header");
        }
        if (!addHeaders(request.get(), contentTypeHeader)) throw std::runtime_error("Failed to add Content-Type header");
        if (noCache && !addHeaders(request.get(), cacheHeaders)) throw std::runtime_error("Failed to add cache headers");

        if (!HttpSendRequestA(request.get(), nullptr, 0, const_cast<char*>(body.data()), static_cast<DWORD>(body.size()))) {
            throw std::runtime_error("Failed to send POST request");
        }
        bool statusReadable = false;
        const long status = statusCodeOf(request.get(), statusReadable);
        if (!statusReadable) throw std::runtime_error("Failed to get status code");

        if (status == 200) {
            std::string answer;
            std::vector<char> buffer(readBufferSize);
            DWORD received = 0;
            while (InternetReadFile(request.get(), buffer.data(), readBufferSize, &received) && received > 0) {
                answer.append(buffer.data(), received);
                // Replies are a few bytes of JSON; a server that sends on and
                // on is not allowed to fill the memory.
                if (answer.size() > maximumReplyBytes) {
                    abandon(request);
                    throw std::runtime_error("Reply too large");
                }
            }
            return answer;
        }
        if (status < 300 || status >= 400) throw std::runtime_error(httpError(status));

        char location[2048] = {};
        DWORD length = sizeof(location);
        if (!HttpQueryInfoA(request.get(), HTTP_QUERY_LOCATION, location, &length, nullptr)) {
            throw std::runtime_error("Redirect without Location header");
        }
        current = resolveRedirect(current, location);
    }
    throw std::runtime_error("Too many redirects");
}
