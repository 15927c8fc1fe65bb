#include "ui/eula_layout.h"

#include <gtest/gtest.h>

#include <ostream>

std::ostream& operator<<(std::ostream& out, const ControlRect& r)
{
    return out << "(" << r.x << ", " << r.y << ") " << r.width << " x " << r.height;
}

struct LayoutCase {
    const char* name;
    int width;
    int height;
    int dpi;
    EulaLayout expected;
};

// Hand-computed from the 96-DPI design: 15 margin, 32 icon, 25 heading,
// 40 explanation, 20 radio rows, 100 x 30 buttons 10 apart; the 5, 10 and
// 20 pixel gaps between blocks are not scaled.
TEST(EulaLayout, PlacesEveryControl)
{
    const LayoutCase cases[] = {
        {"96 dpi in 550 x 450", 550, 450, 96,
         {{15, 15, 32, 32}, {62, 15, 473, 25}, {62, 45, 473, 40}, {62, 90, 473, 230},
          {62, 330, 473, 20}, {62, 355, 473, 20}, {325, 405, 100, 30}, {435, 405, 100, 30}}},
        {"144 dpi in 825 x 675", 825, 675, 144,
         {{23, 23, 48, 48}, {94, 23, 708, 38}, {94, 66, 708, 60}, {94, 131, 708, 363},
          {94, 504, 708, 30}, {94, 539, 708, 30}, {487, 607, 150, 45}, {652, 607, 150, 45}}},
        {"120 dpi rounds halves up", 688, 563, 120,
         {{19, 19, 40, 40}, {78, 19, 591, 31}, {78, 55, 591, 50}, {78, 110, 591, 297},
          {78, 417, 591, 25}, {78, 447, 591, 25}, {406, 506, 125, 38}, {544, 506, 125, 38}}},
        {"a client area too small for the box", 550, 200, 96,
         {{15, 15, 32, 32}, {62, 15, 473, 25}, {62, 45, 473, 40}, {62, 90, 473, 0},
          {62, 80, 473, 20}, {62, 105, 473, 20}, {325, 155, 100, 30}, {435, 155, 100, 30}}},
    };
    for (const auto& c : cases) {
        const EulaLayout layout = eulaLayout(c.width, c.height, c.dpi);
        EXPECT_EQ(layout.icon, c.expected.icon) << c.name;
        EXPECT_EQ(layout.heading, c.expected.heading) << c.name;
        EXPECT_EQ(layout.explanation, c.expected.explanation) << c.name;
        EXPECT_EQ(layout.licenseBox, c.expected.licenseBox) << c.name;
        EXPECT_EQ(layout.acceptRadio, c.expected.acceptRadio) << c.name;
        EXPECT_EQ(layout.declineRadio, c.expected.declineRadio) << c.name;
        EXPECT_EQ(layout.nextButton, c.expected.nextButton) << c.name;
        EXPECT_EQ(layout.cancelButton, c.expected.cancelButton) << c.name;
    }
}
