#include "net/http_request_win.h"

#include <stdexcept>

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

constexpr DWORD replaceHeader = HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE;

}  // namespace

const std::string cacheHeaders =
    "Cache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n";
const std::string contentTypeHeader = "Content-Type: application/json\r\n";

DWORD requestFlags(bool secure)
{
    return secure ? commonRequestFlags | secureRequestFlags : commonRequestFlags;
}

bool addHeaders(HINTERNET request, const std::string& headers)
{
    return HttpAddRequestHeadersA(request, headers.c_str(), static_cast<DWORD>(headers.size()), replaceHeader);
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
