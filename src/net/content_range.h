#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The part of a file that a 206 answer carries, from its Content-Range
// header: bytes `first` to `last` (both included) of a file of
// `completeLength` bytes, when the server names that length.
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> completeLength;
};

// Reads "bytes FIRST-LAST/LENGTH" or "bytes FIRST-LAST/*". Anything else
// (another unit, "bytes */LENGTH" of a refused range, a range that ends
// before it starts or beyond the length, numbers past 64 bits) is no range.
std::optional<ContentRange> parseContentRange(std::string_view value);
