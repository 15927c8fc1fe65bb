/*
 * Checks that productExecutablePath appends the product name and ".exe" to a directory that
 * already ends in a backslash, lower-casing only the ASCII letters A to Z.
 */
#include "app/install_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ProductExecutablePath, LowerCasesOnlyAsciiLettersOfTheName)
{
    struct Case {
        const char* name;
        const char* productName;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"built-in name", "Vexo", "C:\\Program Files\\Vexo\\vexo.exe"},
        {"mixed case", "VeXo PRO", "C:\\Program Files\\Vexo\\vexo pro.exe"},
        {"digits and signs stay", "Vexo-2_X", "C:\\Program Files\\Vexo\\vexo-2_x.exe"},
        {"UTF-8 bytes stay", "\xC3\x9C" "ber", "C:\\Program Files\\Vexo\\\xC3\x9C" "ber.exe"},
    };
    // Bytes at or above 0x80 and signs such as "-" and "_" pass through unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(productExecutablePath("C:\\Program Files\\Vexo\\", c.productName), c.expected) << c.name;
}

}  // namespace
