// The Location of a redirect comes from whatever server answers, so its
// resolution must hold up against any bytes: the input is the current path and
// the Location, split at the first newline.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    UrlParts current;
    current.host = "h.example";
    current.port = 8080;
    current.path = input.substr(0, newline);
    const std::string location = newline == std::string::npos ? std::string() : input.substr(newline + 1);

    const std::string next = resolveRedirectFrom(current, location);
    if (isAbsoluteLocation(location)) {
        if (next != location) std::abort();
        return 0;
    }
    // Every relative answer stays on the current server.
    const std::string origin = "http://h.example:8080";
    if (next.compare(0, origin.size(), origin) != 0 || next.size() == origin.size() || next[origin.size()] != '/') {
        std::abort();
    }
    // A normalised path has no empty, "." or ".." segment left.
    if (location.empty() || location[0] != '/') {
        const std::string path = next.substr(origin.size());
        if (path != "/" && (path.find("//") != std::string::npos || path.back() == '/' ||
                            (path + "/").find("/./") != std::string::npos ||
                            (path + "/").find("/../") != std::string::npos)) {
            std::abort();
        }
    }
    return 0;
}
