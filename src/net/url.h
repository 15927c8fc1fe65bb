#pragma once

#include <cstdint>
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
