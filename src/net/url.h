#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The pieces of a URL that the HTTP client works with, as the platform's URL
// parser splits them. `extra` is what follows the path: the query and the
// fragment ("?a=1#top"), or empty.
struct UrlParts {
    std::string host;
    std::string path;
    std::string extra;
    std::uint16_t port = 0;
    bool secure = false;
};

// What goes on the request line: the path with the query, never the fragment
// (fragments belong to the client, servers must not see them).
std::string requestTarget(const UrlParts& url);

// True for a Location that names its own scheme. Case-sensitive on purpose:
// "HTTP://x" is taken as a relative path, which is how the server has always
// been read.
bool isAbsoluteLocation(std::string_view location);

// "http://host" or "https://host", with ":port" unless it is the scheme's
// default port.
std::string urlOrigin(const UrlParts& url);

// Resolves `..`, `.` and empty segments of an absolute path. A `..` at the
// root stays at the root; the result always starts with "/" and has no
// trailing "/". "?" and "#" are ordinary characters here.
std::string normalizeUrlPath(std::string_view path);

// The absolute URL a redirect from `current` to `location` leads to.
std::string resolveRedirectFrom(const UrlParts& current, const std::string& location);

// An absolute web address, and nothing else: "http" or "https" (in any letter
// case: RFC 3986 makes the scheme case-insensitive, and so does the shell when
// it looks up the scheme's handler), "://", a host, an optional port, then an
// optional path, query and fragment, all in printable ASCII as RFC 3986
// writes them. The host is a name of letters, digits, '-', '.' and '_', or an
// IPv6 address in brackets; the port 1 to 65535. Refused are every other
// scheme ("file:", "javascript:"), paths and UNC names, user information
// ("user@host"), an empty host, white space and control characters anywhere
// (in front too), backslashes, quotation marks and every other character that
// a URL holds only percent-encoded ("%" must start such an encoding), and
// bytes beyond ASCII. The parts come back with the path "/" when the URL has
// none and the scheme's port when it names none.
std::optional<UrlParts> parseWebUrl(std::string_view url);
