/*
 * Checks DPI scaling of layout values and font heights against the rounding of MulDiv.
 */
#include "common/dpi.h"

#include <gtest/gtest.h>

struct ScaleCase {
    const char* name;
    int value;
    int dpi;
    int expected;
};

// MulDiv rounds the exact quotient half away from zero.
TEST(ScaleForDpi, MatchesMulDivRounding)
{
    const ScaleCase cases[] = {
        {"identity at 96", 550, 96, 550},
        {"150 percent", 62, 144, 93},
        {"half rounds up", 1, 144, 2},        // 1.5 -> 2
        {"below half rounds down", 1, 120, 1}, // 1.25 -> 1
        {"125 percent", 30, 120, 38},          // 37.5 -> 38
        {"negative half rounds away", -1, 144, -2},
        {"zero", 0, 192, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scaleForDpi(c.value, c.dpi), c.expected) << c.name;
    }
}

TEST(FontHeightForDpi, IsNegativePointsScaledBy72)
{
    // A point size becomes a negative pixel height of points times dpi over 72, rounded: 10 at 120
    // dpi is 16.67, so -17.
    EXPECT_EQ(fontHeightForDpi(9, 96), -12);
    EXPECT_EQ(fontHeightForDpi(12, 144), -24);
    EXPECT_EQ(fontHeightForDpi(10, 120), -17);  // 16.67 -> 17
}
