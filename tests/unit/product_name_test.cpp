#include "app/product_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    const char* name;
    std::string productName;
    bool usable;
};

TEST(ProductName, RefusesNamesThatMakeParentOrInvalidPaths)
{
    using namespace std::string_literals;
    // The NUL case uses a std::string literal so the bytes after the NUL stay in the name; a plain
    // char pointer would end the name at "Ve".
    const NameCase cases[] = {
        {"plain", "Vexo", true},
        {"with spaces and version", "Vexo Studio 2", true},
        {"inner dots", "Vexo.Studio", true},
        {"leading space", " Vexo", true},
        {"non-ASCII", "Véxo 東京", true},
        {"single character", "V", true},
        {"empty", "", false},
        {"current folder", ".", false},
        {"parent folder", "..", false},
        {"three dots end in a full stop", "...", false},
        {"trailing full stop", "Vexo.", false},
        {"trailing space", "Vexo ", false},
        {"backslash", "Vexo\\..", false},
        {"slash", "a/b", false},
        {"colon", "C:", false},
        {"asterisk", "Vexo*", false},
        {"question mark", "Vexo?", false},
        {"quote", "Ve\"xo", false},
        {"less than", "Ve<xo", false},
        {"greater than", "Ve>xo", false},
        {"bar", "Ve|xo", false},
        {"tab", "Ve\txo", false},
        {"newline", "Vexo\n", false},
        {"unit separator 0x1F", "Ve\x1Fxo", false},
        {"NUL", "Ve\0xo"s, false},
    };
    // A leading space, inner dots and non-ASCII bytes pass; a dot or space is refused only at the
    // end.
    for (const NameCase& c : cases) EXPECT_EQ(isUsableProductName(c.productName), c.usable) << c.name;
}

}  // namespace
