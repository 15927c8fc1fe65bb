#include "net/file_downloader_win.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "common/strings_win.h"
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

std::uint64_t contentLengthOf(HINTERNET request)
{
    char text[64] = {};
    DWORD length = sizeof(text);
    DWORD index = 0;
    if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text, &length, &index)) return 0;
    return std::strtoull(text, nullptr, 10);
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

bool deletePartialFile(FileHandle& file, const std::wstring& path)
{
    file.reset();
    DeleteFileW(path.c_str());
    return false;
}

bool writeAll(HANDLE file, const char* data, DWORD size)
{
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

}  // namespace

bool FileDownloader::connect(const std::string& url)
{
    connection.reset();
    rootHandle.reset();
    const UrlParts parts = crackUrlOrThrow(url);

    rootHandle.reset(InternetOpenA(userAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!rootHandle) throw std::runtime_error("Failed to initialize WinINet");
    DWORD timeout = timeoutMs;
    for (const DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT}) {
        InternetSetOptionW(rootHandle.get(), option, &timeout, sizeof(timeout));
    }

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
    try {
        return downloadOrThrow(url, filePath, std::move(progress));
    } catch (const std::exception&) {
        throw;
    } catch (...) {
        throw std::runtime_error("Unknown error during download");
    }
}

bool FileDownloader::downloadOrThrow(const std::string& url, const std::string& filePath, ProgressCallback progress)
{
    connect(url);
    const UrlParts parts = crackUrlOrThrow(url);
    InternetHandle request = openGetRequest(url, requestTarget(parts));
    if (!request) throw std::runtime_error("Failed to create HTTP request");
    if (noCache) addHeaders(request.get(), cacheHeaders);  // best effort: the download works without them

    // A server that is briefly unreachable gets three chances, with growing
    // pauses (1, 2, 3 s) between them.
    bool sent = false;
    for (int attempt = 1; attempt <= sendAttempts && !sent; ++attempt) {
        sent = HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0);
        if (!sent) Sleep(1000 * attempt);
    }
    if (!sent) throw std::runtime_error("Failed to send HTTP request");

    bool statusReadable = false;
    const long status = statusCodeOf(request.get(), statusReadable);
    if (status != 200) throw std::runtime_error(httpError(status));
    return readToFile(request.get(), filePath, std::move(progress));
}

bool FileDownloader::readToFile(HINTERNET request, const std::string& filePath, ProgressCallback progress)
{
    const std::wstring widePath = toWide(filePath);
    FileHandle file(CreateFileW(widePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw std::runtime_error("Failed to open file for writing: " + filePath);

    ProgressMeter meter = startProgressMeter(contentLengthOf(request), GetTickCount());
    std::vector<char> buffer(readBufferSize);
    while (true) {
        DWORD received = 0;
        if (!InternetReadFile(request, buffer.data(), readBufferSize, &received)) return deletePartialFile(file, widePath);
        // A file that could not be written whole is as broken as one that
        // could not be read whole.
        if (received > 0 && !writeAll(file.get(), buffer.data(), received)) return deletePartialFile(file, widePath);

        const auto report = recordReceivedBytes(meter, received, GetTickCount());
        if (report && progress && !progress(*report)) return false;  // stopped: the partial file stays
        if (received == 0) break;
    }
    // A connection closed before the announced length arrived is a failed
    // read, not a complete file.
    if (meter.totalBytes != 0 && meter.downloadedBytes < meter.totalBytes) return deletePartialFile(file, widePath);

    if (progress) progress(finalProgress(meter));
    return true;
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
