#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/url.h"

// Splits a URL with the platform's parser (InternetCrackUrlA). The host must
// fit 255 bytes and the path and the query 2047 bytes each; longer ones are
// refused, as are URLs the parser rejects.
std::optional<UrlParts> crackUrl(const std::string& url);

// The same split into the output parameters; false when refused (the outputs
// are then not to be used).
bool parseUrl(const std::string& url, std::string& host, std::string& path, std::uint16_t& port, bool& secure);

// The absolute URL to request after a redirect from `currentUrl` to the
// answer's Location value. Throws "Failed to parse URL: " + currentUrl when
// the current URL cannot be parsed.
std::string resolveRedirect(const std::string& currentUrl, const std::string& location);
