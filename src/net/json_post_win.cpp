// FileDownloader's POST of a JSON body: the metric events and the replies
// that the server gives them.

#include "net/file_downloader_win.h"

#include <stdexcept>
#include <vector>

#include "net/http_answer_win.h"
#include "net/http_request_win.h"
#include "net/url_win.h"

namespace {

constexpr int maximumPostRequests = 10;
constexpr DWORD readBufferSize = 65536;
constexpr std::size_t maximumReplyBytes = 1 << 20;

}  // namespace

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
