/*
 * Turns a single-range "bytes=" Range header and a file size into a whole, part or unsatisfiable
 * verdict. It also decides whether If-Range lets the range apply, and writes the Content-Range
 * values for 206 and 416 answers. Anything it cannot read as one range falls back to the whole
 * file, not an error.
 */
#include "server/byte_ranges.h"

#include <algorithm>
#include <optional>

namespace {

// The decimal number that is all of `text`; none for anything else,
// including numbers past 64 bits.
std::optional<std::uint64_t> wholeNumber(std::string_view text)
{
    // At most 19 digits: the largest, 9999999999999999999, is below 2^64, so value * 10 + digit
    // cannot overflow.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool startsWithBytesUnit(std::string_view header)
{
    constexpr std::string_view unit = "bytes=";
    if (header.size() < unit.size()) return false;
    for (std::size_t i = 0; i < unit.size(); ++i) {
        const char c = header[i] >= 'A' && header[i] <= 'Z' ? static_cast<char>(header[i] - 'A' + 'a') : header[i];
        if (c != unit[i]) return false;
    }
    return true;
}

RangeAnswer part(std::uint64_t first, std::uint64_t last)
{
    return {RangeVerdict::part, {first, last}};
}

RangeAnswer unsatisfiable()
{
    return {RangeVerdict::unsatisfiable, {}};
}

}  // namespace

RangeAnswer answerRangeHeader(std::string_view header, std::uint64_t size)
{
    if (!startsWithBytesUnit(header)) return {};
    // Only the spaces around the whole range are trimmed. "bytes=5 - 9" leaves "5 " and " 9",
    // which wholeNumber refuses, so the whole file is sent.
    const std::string_view rangeText = trimmed(header.substr(6));
    // Several ranges would need a multipart answer; the whole file is as
    // correct an answer, and simpler.
    const auto dash = rangeText.find('-');
    if (rangeText.find(',') != std::string_view::npos || dash == std::string_view::npos) return {};
    const std::string_view firstText = rangeText.substr(0, dash);
    const std::string_view lastText = rangeText.substr(dash + 1);

    if (firstText.empty()) {  // the last SUFFIX bytes
        const auto suffix = wholeNumber(lastText);
        if (!suffix) return {};
        if (*suffix == 0 || size == 0) return unsatisfiable();
        // For size 1000, "-300" gives 700-999, and "-5000" is capped at the size and gives 0-999.
        return part(size - std::min(*suffix, size), size - 1);
    }
    const auto first = wholeNumber(firstText);
    if (!first) return {};
    // With size 0, last is 0 only to have a value; the check below finds first >= 0 and answers
    // 416.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!lastText.empty()) {
        const auto given = wholeNumber(lastText);
        if (!given || *given < *first) return {};
        // For size 1000, "500-2000" is cut to 500-999, while "5-3" was already refused above and
        // is answered whole.
        last = std::min(last, *given);
    }
    if (*first >= size) return unsatisfiable();
    return part(*first, last);
}

bool ifRangeHolds(std::string_view ifRange, std::string_view etag, std::string_view lastModified)
{
    ifRange = trimmed(ifRange);
    if (ifRange.empty()) return true;
    // A weak ETag never matches. A quoted value must equal the ETag byte for byte, and any other
    // text must equal the Last-Modified date exactly.
    if (ifRange.starts_with("W/")) return false;
    if (ifRange.starts_with("\"")) return ifRange == etag;
    return ifRange == lastModified;
}

std::string contentRangeOf(const ByteRange& part, std::uint64_t size)
{
    return "bytes " + std::to_string(part.first) + "-" + std::to_string(part.last) + "/" + std::to_string(size);
}

std::string unsatisfiedContentRange(std::uint64_t size)
{
    return "bytes */" + std::to_string(size);
}
