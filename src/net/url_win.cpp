/*
 * Splits URLs with InternetCrackUrlA into fixed buffers and copies the pieces into UrlParts;
 * parseUrl and resolveRedirect build on crackUrl, and resolveRedirect leaves the joining to
 * resolveRedirectFrom.
 */
#include "net/url_win.h"

#include <windows.h>
#include <wininet.h>

#include <array>
#include <stdexcept>

namespace {

constexpr DWORD hostBufferSize = 256;
constexpr DWORD pathBufferSize = 2048;

}  // namespace

std::optional<UrlParts> crackUrl(const std::string& url)
{
    // Zeroed so that a buffer the parser leaves untouched still reads as an empty string.
    std::array<char, hostBufferSize> host{};
    std::array<char, pathBufferSize> path{};
    std::array<char, pathBufferSize> extra{};
    URL_COMPONENTSA components{};
    components.dwStructSize = sizeof(components);
    components.lpszHostName = host.data();
    components.dwHostNameLength = hostBufferSize;
    components.lpszUrlPath = path.data();
    components.dwUrlPathLength = pathBufferSize;
    components.lpszExtraInfo = extra.data();
    components.dwExtraInfoLength = pathBufferSize;
    if (!InternetCrackUrlA(url.c_str(), 0, 0, &components)) return std::nullopt;

    UrlParts parts;
    parts.host = host.data();
    parts.path = path.data();
    parts.extra = extra.data();
    parts.port = components.nPort;
    // Any scheme other than HTTPS, not only HTTP, comes back with secure false.
    parts.secure = components.nScheme == INTERNET_SCHEME_HTTPS;
    return parts;
}

bool parseUrl(const std::string& url, std::string& host, std::string& path, std::uint16_t& port, bool& secure)
{
    const auto parts = crackUrl(url);
    if (!parts) return false;
    host = parts->host;
    path = parts->path;
    port = parts->port;
    secure = parts->secure;
    return true;
}

std::string resolveRedirect(const std::string& currentUrl, const std::string& location)
{
    // An absolute location returns before the current URL is parsed, so only a relative one can
    // throw.
    if (isAbsoluteLocation(location)) return location;
    const auto current = crackUrl(currentUrl);
    if (!current) throw std::runtime_error("Failed to parse URL: " + currentUrl);
    return resolveRedirectFrom(*current, location);
}
