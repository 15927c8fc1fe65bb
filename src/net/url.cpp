#include "net/url.h"

#include <vector>

std::string requestTarget(const UrlParts& url)
{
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
    if (location.starts_with('/')) return origin + location;
    const auto lastSlash = current.path.rfind('/');
    const std::string directory = lastSlash == std::string::npos ? "/" : current.path.substr(0, lastSlash + 1);
    return origin + normalizeUrlPath(directory + location);
}
