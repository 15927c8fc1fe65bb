#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How `mksetup serve` answers a Range header, so that a download that broke
// off can go on where it stopped.

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // included
};

enum class RangeVerdict {
    whole,          // no range, or one this server does not serve (several, another unit, bad syntax): 200
    part,           // 206 with `part`
    unsatisfiable,  // 416: the range starts past the end of the file
};

struct RangeAnswer {
    RangeVerdict verdict = RangeVerdict::whole;
    ByteRange part;
};

// The answer to "Range: bytes=FIRST-LAST", "bytes=FIRST-" or "bytes=-SUFFIX"
// for a file of `size` bytes; a range reaching past the end is cut there.
RangeAnswer answerRangeHeader(std::string_view header, std::uint64_t size);

// Whether an If-Range value lets the range apply: no value, the file's
// strong ETag, or exactly its Last-Modified date. A weak ETag never does.
bool ifRangeHolds(std::string_view ifRange, std::string_view etag, std::string_view lastModified);

// "bytes FIRST-LAST/SIZE", and "bytes */SIZE" for a 416.
std::string contentRangeOf(const ByteRange& part, std::uint64_t size);
std::string unsatisfiedContentRange(std::uint64_t size);
