// A metric reply's "url" comes from whatever server answers, and what
// parseWebUrl accepts is handed to the shell to open. Whatever the bytes, an
// accepted URL is printable ASCII without white space, backslashes or quotes,
// starts with http:// or https:// (any case) followed by a non-empty host
// without user information, and its parts put together give it back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/url.h"

namespace {

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    const auto parts = parseWebUrl(url);
    if (!parts) return 0;

    for (const char c : url) {
        if (c <= ' ' || c >= 0x7F || c == '\\' || c == '"') std::abort();
    }
    const std::string scheme = parts->secure ? "https://" : "http://";
    if (lowerCase(url.substr(0, scheme.size())) != scheme) std::abort();
    if (parts->host.empty() || parts->host.find('@') != std::string::npos) std::abort();
    if (parts->port == 0 || parts->path.empty() || parts->path[0] != '/') std::abort();

    // The parts put together give the URL back: host, port as written, then
    // path and the rest ("/" stands for a missing path).
    std::string_view rest = std::string_view(url).substr(scheme.size());
    if (!rest.starts_with(parts->host)) std::abort();
    rest.remove_prefix(parts->host.size());
    if (rest.starts_with(':')) {
        const auto digits = rest.substr(1, rest.find_first_of("/?#") - 1);
        if (digits.empty() || std::stoul(std::string(digits)) != parts->port) std::abort();
        rest.remove_prefix(1 + digits.size());
    } else if (parts->port != (parts->secure ? 443 : 80)) {
        std::abort();
    }
    const std::string tail = rest.empty() || rest[0] != '/' ? "/" + std::string(rest) : std::string(rest);
    if (parts->path + parts->extra != tail) std::abort();
    return 0;
}
