/*
 * Checks the pixel rectangles of the licence page: eulaLayout places eight controls for a client
 * size and DPI, widened or heightened by measured text needs when given, and eulaTextColumnWidth
 * gives the width such text is measured at. The equality and stream operators let whole layouts be
 * compared and rectangles printed in failure messages.
 */
#include "ui/eula_layout.h"

#include <gtest/gtest.h>

#include <ostream>

bool operator==(const EulaLayout& a, const EulaLayout& b)
{
    return a.icon == b.icon && a.heading == b.heading && a.explanation == b.explanation &&
           a.licenseBox == b.licenseBox && a.acceptRadio == b.acceptRadio && a.declineRadio == b.declineRadio &&
           a.nextButton == b.nextButton && a.cancelButton == b.cancelButton;
}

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
    // The column starts after margin, icon and margin (15 + 32 + 15 = 62 at 96 dpi, 23 + 48 + 23 =
    // 94 at 144) and runs to the right margin, 550 - 62 - 15 = 473; buttons sit on the bottom
    // margin, 450 - 15 - 30 = 405, cancel flush right and next a scaled 10 to its left. The box
    // takes what is left; at height 200 it stops at 0 while the radios, placed up from the
    // buttons, overlap the explanation.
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

// Texts longer than the design push the blocks after them down (the heading
// and explanation), up (the radios above the buttons) or left (the buttons),
// and the licence box gives up the room.
TEST(EulaLayout, ControlsGrowWithTheirText)
{
    const EulaLayout designed = eulaLayout(550, 450, 96);
    // Needs below the design keep the designed sizes, so each control takes the larger of the two.
    EXPECT_EQ(eulaLayout(550, 450, 96, {.headingHeight = 10, .explanationHeight = 20, .radioHeight = 15,
                                        .buttonWidth = 60}),
              designed)
        << "needs within the design change nothing";

    // Larger needs are used as given: a 31 heading moves the explanation to 15 + 31 + 5 = 51 and
    // the box to 116, 130-wide buttons put cancel at 550 - 15 - 130 = 405 and next at 265, and the
    // box shrinks to 302 - 10 - 116 = 176.
    const EulaLayout grown = eulaLayout(550, 450, 96, {.headingHeight = 31, .explanationHeight = 60,
                                                       .radioHeight = 34, .buttonWidth = 130});
    EXPECT_EQ(grown.heading, (ControlRect{62, 15, 473, 31}));
    EXPECT_EQ(grown.explanation, (ControlRect{62, 51, 473, 60}));
    EXPECT_EQ(grown.licenseBox, (ControlRect{62, 116, 473, 176}));
    EXPECT_EQ(grown.acceptRadio, (ControlRect{62, 302, 473, 34}));
    EXPECT_EQ(grown.declineRadio, (ControlRect{62, 341, 473, 34}));
    EXPECT_EQ(grown.nextButton, (ControlRect{265, 405, 130, 30}));
    EXPECT_EQ(grown.cancelButton, (ControlRect{405, 405, 130, 30}));
    // Nothing overlaps: each block ends before the next begins.
    EXPECT_LE(grown.explanation.y + grown.explanation.height, grown.licenseBox.y);
    EXPECT_LE(grown.licenseBox.y + grown.licenseBox.height, grown.acceptRadio.y);
    EXPECT_LE(grown.declineRadio.y + grown.declineRadio.height, grown.nextButton.y);
    EXPECT_LE(grown.nextButton.x + grown.nextButton.width, grown.cancelButton.x);
}

TEST(EulaTextColumnWidth, IsTheWidthOfTheColumnControls)
{
    for (const int dpi : {96, 120, 144, 192}) {
        // The window width is the 550-pixel design scaled to each DPI, so each row checks a
        // designed width.
        const int width = 550 * dpi / 96;
        EXPECT_EQ(eulaTextColumnWidth(width, dpi), eulaLayout(width, 450, dpi).explanation.width) << dpi;
    }
}
