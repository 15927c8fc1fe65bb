/*
 * Parses a Content-Range value by taking it apart from the front: a case-insensitive unit, two
 * numbers around a dash, a slash, then a length or a star. Each helper removes only what it
 * matched and leaves the view as it was when it fails. The parser then requires that nothing is
 * left over and that the range is ordered and lies within the length.
 */
#include "net/content_range.h"

#include <limits>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Takes the decimal number at the front of `text`; none when there are no
// digits or the value does not fit 64 bits.
std::optional<std::uint64_t> takeNumber(std::string_view& text)
{
    std::size_t length = 0;
    std::uint64_t value = 0;
    constexpr std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();
    while (length < text.size() && isDigit(text[length])) {
        const auto digit = static_cast<std::uint64_t>(text[length] - '0');
        // Checks before multiplying. With value 1844674407370955161 and digit 6, (max - 6) / 10 is
        // 1844674407370955160, so the number is refused rather than wrapping.
        if (value > (maximum - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        ++length;
    }
    if (length == 0) return std::nullopt;
    text.remove_prefix(length);
    return value;
}

bool takeText(std::string_view& text, std::string_view expected, bool ignoreCase = false)
{
    if (text.size() < expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        char c = text[i];
        // Only the text is lowered, so `expected` must already be lower case to match.
        if (ignoreCase && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != expected[i]) return false;
    }
    text.remove_prefix(expected.size());
    return true;
}

}  // namespace

std::optional<ContentRange> parseContentRange(std::string_view value)
{
    // Range units are case-insensitive; the rest of the syntax is fixed.
    if (!takeText(value, "bytes ", true)) return std::nullopt;
    ContentRange range;
    const auto first = takeNumber(value);
    if (!first || !takeText(value, "-")) return std::nullopt;
    const auto last = takeNumber(value);
    if (!last || !takeText(value, "/")) return std::nullopt;
    range.first = *first;
    range.last = *last;
    if (!takeText(value, "*")) {
        range.completeLength = takeNumber(value);
        if (!range.completeLength) return std::nullopt;
    }
    if (!value.empty() || range.last < range.first) return std::nullopt;
    if (range.completeLength && range.last >= *range.completeLength) return std::nullopt;
    return range;
}
