#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The length a Content-Length header announces: none for an empty value or
// one that is not all digits. A length past 64 bits reads as the largest
// value, which every download limit refuses.
std::optional<std::uint64_t> parseContentLength(std::string_view value);
