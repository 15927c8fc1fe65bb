// FileDownloader's connection, and the requests it lets go of rather than
// closes. The GET into a file is download_attempts_win.cpp, the POST
// json_post_win.cpp.

#include "net/file_downloader_win.h"

#include <stdexcept>

#include "net/http_request_win.h"
#include "net/request_calls_win.h"
#include "net/url_win.h"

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

// Sends a request, waiting for its answer no longer than the time-out and a
// moment for WinINet to report the time-out itself.
bool FileDownloader::sendWithin(RequestCalls& calls, HINTERNET request)
{
    constexpr std::uint32_t reportingMarginMs = 2000;
    return calls.send(request, timeoutMs + reportingMarginMs);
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
