/*
 * Parses a Content-Length value, accepting only a non-empty run of decimal digits.
 */
#include "net/content_length.h"

#include <cstdlib>
#include <string>

std::optional<std::uint64_t> parseContentLength(std::string_view value)
{
    if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return std::strtoull(std::string(value).c_str(), nullptr, 10);
}
