/*
 * Tests the two header parsers. parseContentLength accepts only plain decimal digits and caps a
 * value past 64 bits at the largest uint64. parseContentRange accepts only "bytes
 * first-last/length", also with a capital B, where length may be *, first may not exceed last, and
 * last must lie below length. Unlike Content-Length, a length past 64 bits is refused there, as
 * are signs, stray spaces, other units, missing parts and empty text.
 */
#include "net/content_length.h"
#include "net/content_range.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Length = std::optional<std::uint64_t>;

TEST(ParseContentLength, ReadsOnlyDigits)
{
    struct Case {
        const char* value;
        Length length;
    };
    const Case cases[] = {
        {"0", 0},
        {"5000", 5000},
        {"18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", 18446744073709551615u},  // past 64 bits: more than any limit allows
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
    };
    // The value is printed in quotes so a failing empty or space-padded input is visible.
    for (const Case& c : cases) EXPECT_EQ(parseContentLength(c.value), c.length) << '"' << c.value << '"';
}

struct ContentRangeCase {
    const char* name;
    const char* value;
    std::optional<ContentRange> range;
};

// Compares field by field so whole ranges can be checked; completeLength compares as optionals, so
// * (nullopt) equals only nullopt.
bool operator==(const ContentRange& a, const ContentRange& b)
{
    return a.first == b.first && a.last == b.last && a.completeLength == b.completeLength;
}

class ParseContentRange : public testing::TestWithParam<ContentRangeCase> {};

TEST_P(ParseContentRange, ReadsOnlyAWellFormedByteRange)
{
    const auto range = parseContentRange(GetParam().value);
    // Presence is asserted first, so the dereference below runs only when both sides hold a range.
    ASSERT_EQ(range.has_value(), GetParam().range.has_value());
    if (range) {
        EXPECT_TRUE(*range == *GetParam().range);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseContentRange,
    testing::Values(
        ContentRangeCase{"rest", "bytes 100-199/200", ContentRange{100, 199, 200}},
        ContentRangeCase{"unknownLength", "bytes 0-9/*", ContentRange{0, 9, std::nullopt}},
        ContentRangeCase{"unitInCapitals", "Bytes 5-5/6", ContentRange{5, 5, 6}},
        ContentRangeCase{"largest", "bytes 0-18446744073709551614/18446744073709551615",
                         ContentRange{0, 18446744073709551614u, 18446744073709551615u}},
        ContentRangeCase{"pastSixtyFourBits", "bytes 0-1/18446744073709551616", std::nullopt},
        ContentRangeCase{"refusedRange", "bytes */200", std::nullopt},
        ContentRangeCase{"endsBeforeItStarts", "bytes 9-5/20", std::nullopt},
        ContentRangeCase{"endsBeyondTheLength", "bytes 0-200/200", std::nullopt},
        ContentRangeCase{"otherUnit", "items 0-1/2", std::nullopt},
        ContentRangeCase{"noSpace", "bytes0-1/2", std::nullopt},
        ContentRangeCase{"signedNumber", "bytes -1-5/10", std::nullopt},
        ContentRangeCase{"trailingText", "bytes 0-1/2 ", std::nullopt},
        ContentRangeCase{"missingLength", "bytes 0-1/", std::nullopt},
        ContentRangeCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
