/*
 * Splits, checks and rebuilds web URLs without the platform's parser. parseWebUrl checks the
 * scheme, hands the authority to parseAuthority and the rest to isValidUrlTail, then splits the
 * tail at the first '?' or '#' into path and extra. requestTarget, urlOrigin and
 * resolveRedirectFrom rebuild text from UrlParts, and resolveRedirectFrom runs relative locations
 * through normalizeUrlPath.
 */
#include "net/url.h"

#include <algorithm>
#include <vector>

std::string requestTarget(const UrlParts& url)
{
    // With no '#', find gives npos and substr keeps all of extra; "?a=1#top" gives "?a=1".
    const auto fragment = url.extra.find('#');
    return url.path + url.extra.substr(0, fragment);
}

bool isAbsoluteLocation(std::string_view location)
{
    return location.starts_with("http://") || location.starts_with("https://");
}

std::string urlOrigin(const UrlParts& url)
{
    std::string origin = url.secure ? "https://" : "http://";
    origin += url.host;
    const std::uint16_t defaultPort = url.secure ? 443 : 80;
    if (url.port != defaultPort) origin += ":" + std::to_string(url.port);
    return origin;
}

std::string normalizeUrlPath(std::string_view path)
{
    std::vector<std::string_view> kept;
    // Each pass takes the text up to the next '/' as a segment; "/a/b/../c/./d" yields "", a, b,
    // .., c, ., d and keeps a, c, d, giving "/a/c/d".
    while (true) {
        const auto slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    // A path of only dots and slashes, such as "/.." or "", keeps nothing.
    if (kept.empty()) return "/";
    std::string result;
    for (const auto segment : kept) {
        result += '/';
        result += segment;
    }
    return result;
}

std::string resolveRedirectFrom(const UrlParts& current, const std::string& location)
{
    if (isAbsoluteLocation(location)) return location;
    const std::string origin = urlOrigin(current);
    // A location starting with '/' is appended as it stands, without normalizing.
    if (location.starts_with('/')) return origin + location;
    const auto lastSlash = current.path.rfind('/');
    // The directory keeps its trailing slash: from "/a/b", "../c?x" becomes "/a/../c?x" and then
    // "/c?x".
    const std::string directory = lastSlash == std::string::npos ? "/" : current.path.substr(0, lastSlash + 1);
    return origin + normalizeUrlPath(directory + location);
}

namespace {

bool isAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lowerCase)
{
    if (text.size() != lowerCase.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the text is lowered, so the second argument must already be lower case.
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lowerCase[i]) return false;
    }
    return true;
}

bool isHostNameCharacter(char c)
{
    return isAsciiLetterOrDigit(c) || c == '-' || c == '.' || c == '_';
}

// RFC 3986's pchar without the percent-encoding, and "/" and "?": what a
// path, query or fragment holds as it is.
bool isPlainUrlCharacter(char c)
{
    return isAsciiLetterOrDigit(c) || std::string_view("-._~!$&'()*+,;=:@/?").find(c) != std::string_view::npos;
}

// "" (no port given) gives the default; otherwise 1 to 5 digits, 1 to 65535.
std::optional<std::uint16_t> parsePort(std::string_view digits)
{
    // Five digits at most keep the value within 99999, so the sum cannot overflow before the range
    // check.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The host and port of the authority; false when either is malformed.
bool parseAuthority(std::string_view authority, UrlParts& parts)
{
    std::string_view host = authority;
    std::optional<std::string_view> port;
    // A bracketed IPv6 host keeps its brackets in parts.host; only the text between them is
    // checked.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        const std::string_view address = host.substr(1, host.size() - 2);
        if (address.empty() ||
            !std::all_of(address.begin(), address.end(), [](char c) { return isHexDigit(c) || c == ':' || c == '.'; }))
            return false;
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            port = after.substr(1);
        }
    } else {
        // The first colon ends the host, so "h:1:2" hands "1:2" to parsePort, which refuses it.
        const auto colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (host.empty() || !std::all_of(host.begin(), host.end(), isHostNameCharacter)) return false;
    }
    parts.host = std::string(host);
    // The default port depends on parts.secure, so the scheme must be set before this call, as
    // parseWebUrl does.
    parts.port = parts.secure ? 443 : 80;
    if (port) {
        const auto number = parsePort(*port);
        if (!number) return false;
        parts.port = *number;
    }
    return true;
}

// The path, query and fragment: plain characters, percent-encodings and at
// most one "#".
bool isValidUrlTail(std::string_view tail)
{
    bool inFragment = false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const char c = tail[i];
        if (c == '%') {
            // A truncated encoding at the end is refused: for "/a%2", i is 2 and i + 2 equals the
            // size.
            if (i + 2 >= tail.size() || !isHexDigit(tail[i + 1]) || !isHexDigit(tail[i + 2])) return false;
            i += 2;
        } else if (c == '#') {
            if (inFragment) return false;
            inFragment = true;
        } else if (!isPlainUrlCharacter(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<UrlParts> parseWebUrl(std::string_view url)
{
    UrlParts parts;
    // The scheme is everything before the first "://", compared without regard to letter case.
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = url.substr(0, schemeEnd);
    if (equalsIgnoringAsciiCase(scheme, "https")) {
        parts.secure = true;
    } else if (!equalsIgnoringAsciiCase(scheme, "http")) {
        return std::nullopt;
    }

    const std::string_view rest = url.substr(schemeEnd + 3);
    const auto authorityEnd = rest.find_first_of("/?#");
    if (!parseAuthority(rest.substr(0, authorityEnd), parts)) return std::nullopt;
    if (authorityEnd == std::string_view::npos) {
        parts.path = "/";
        return parts;
    }

    const std::string_view tail = rest.substr(authorityEnd);
    if (!isValidUrlTail(tail)) return std::nullopt;
    const auto pathEnd = tail.find_first_of("?#");
    parts.path = std::string(tail.substr(0, pathEnd));
    if (parts.path.empty()) parts.path = "/";
    if (pathEnd != std::string_view::npos) parts.extra = std::string(tail.substr(pathEnd));
    return parts;
}
