/*
 * Checks withCrLfLineEnds, which puts a carriage return before each line feed that lacks one and
 * leaves every other byte as it is, lone carriage returns included.
 */
#include "ui/line_endings.h"

#include <gtest/gtest.h>

struct LineEndCase {
    const char* name;
    std::string text;
    std::string expected;
};

TEST(WithCrLfLineEnds, GivesEveryBareLineFeedACarriageReturn)
{
    // Only the byte right before a line feed counts: in "a\r\r\nb" the line feed already has its
    // carriage return, while in "a\n\rb" it has none and gains one.
    const LineEndCase cases[] = {
        {"empty", "", ""},
        {"no line feed", "MIT License", "MIT License"},
        {"bare line feeds", "one\ntwo\nthree", "one\r\ntwo\r\nthree"},
        {"line feed at the very start", "\nfirst", "\r\nfirst"},
        {"trailing line feed", "last\n", "last\r\n"},
        {"empty lines", "a\n\n\nb", "a\r\n\r\n\r\nb"},
        {"CR LF stays", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"mixed endings", "a\r\nb\nc", "a\r\nb\r\nc"},
        {"lone carriage return stays", "a\rb", "a\rb"},
        {"CR CR LF keeps both carriage returns", "a\r\r\nb", "a\r\r\nb"},
        {"LF CR is a bare line feed then a lone carriage return", "a\n\rb", "a\r\n\rb"},
        {"UTF-8 bytes untouched", "F\xC3\xBCr\nSie", "F\xC3\xBCr\r\nSie"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withCrLfLineEnds(c.text), c.expected) << c.name;
    }
}
