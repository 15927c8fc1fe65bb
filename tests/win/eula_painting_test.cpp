#include <gtest/gtest.h>

#include <string>

#include "eula_test_window.h"
#include "gui_test_win.h"
#include "ui/window_placement_win.h"

namespace {

struct ButtonColors {
    COLORREF fill;
    COLORREF border;
    COLORREF text;
};

// The colour table of the flat buttons (COLORREF: low byte red).
constexpr ButtonColors nextNormal{0x0078D4, 0x0078D4, 0xFFFFFF};
constexpr ButtonColors nextHover{0x1C8AE0, 0x1C8AE0, 0xFFFFFF};
constexpr ButtonColors nextPressed{0x106EBE, 0x106EBE, 0xFFFFFF};
constexpr ButtonColors darkNormal{0x3D3D3D, 0x555555, 0xFFFFFF};
constexpr ButtonColors darkHover{0x4A4A4A, 0x606060, 0xFFFFFF};
constexpr ButtonColors darkPressed{0x404040, 0x606060, 0xFFFFFF};
constexpr ButtonColors darkDisabled{0x3D3D3D, 0x555555, 0x606060};
constexpr ButtonColors lightNormal{0xE1E1E1, 0xADADAD, 0x000000};
constexpr ButtonColors lightHover{0xD0D0D0, 0xA0A0A0, 0x000000};
constexpr ButtonColors lightPressed{0xC0C0C0, 0xA0A0A0, 0x000000};
constexpr ButtonColors lightDisabled{0xE1E1E1, 0xADADAD, 0xA0A0A0};

void moveCursorAway() { SetCursorPos(0, 0); }

// Puts the mouse over the button as a user would, which the button hears
// as a mouse move.
void hover(HWND button)
{
    RECT rect{};
    GetWindowRect(button, &rect);
    SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    SendMessageW(button, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
}

void press(HWND button) { PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10)); }

void release(HWND button) { PostMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(10, 10)); }

// Whether the text colour appears in the middle of the button, where the
// label is drawn and no border or focus rectangle reaches.
bool showsTextIn(HWND button, COLORREF color)
{
    RECT client{};
    GetClientRect(button, &client);
    const WindowDc dc(button);
    bool found = false;
    for (int y = client.bottom / 4; y < client.bottom * 3 / 4 && !found; ++y) {
        for (int x = client.right / 4; x < client.right * 3 / 4 && !found; ++x) {
            found = GetPixel(dc.get(), x, y) == color;
        }
    }
    return found;
}

void expectPainted(HWND button, const ButtonColors& expected, const std::string& name)
{
    RECT client{};
    GetClientRect(button, &client);
    // The system notices that the mouse left a button only on its next
    // check of the cursor, a few hundred milliseconds later.
    pumpUntil([&] { return screenPixel(button, 6, client.bottom / 2) == expected.fill; }, 2000);
    EXPECT_EQ(screenPixel(button, 6, client.bottom / 2), expected.fill) << name << ": fill";
    EXPECT_EQ(screenPixel(button, 0, client.bottom / 2), expected.border) << name << ": border";
    EXPECT_TRUE(showsTextIn(button, expected.text)) << name << ": text";
}

struct ThemeColors {
    const char* theme;
    bool dark;
    ButtonColors normal;
    ButtonColors hover;
    ButtonColors pressed;
    ButtonColors disabled;
};

}  // namespace

TEST(EulaWindowPainting, DrawsTheFlatButtonsInEveryState)
{
    const ThemeColors themes[] = {
        {"light", false, lightNormal, lightHover, lightPressed, lightDisabled},
        {"dark", true, darkNormal, darkHover, darkPressed, darkDisabled},
    };
    for (const auto& t : themes) {
        const std::string theme = t.theme;
        AppThemeGuard themeGuard;
        themeGuard.setDark(t.dark);
        moveCursorAway();
        ShownWindow shown;
        const HWND next = shown.control(nextButtonId);
        const HWND cancel = shown.control(cancelButtonId);

        expectPainted(next, t.disabled, theme + " Next disabled");
        expectPainted(cancel, t.normal, theme + " Cancel normal");
        hover(cancel);
        expectPainted(cancel, t.hover, theme + " Cancel hover");
        press(cancel);
        expectPainted(cancel, t.pressed, theme + " Cancel pressed");
        release(cancel);
        expectPainted(cancel, t.hover, theme + " Cancel released");

        clickControl(shown.control(acceptRadioId));
        moveCursorAway();
        expectPainted(cancel, t.normal, theme + " Cancel left");
        expectPainted(next, nextNormal, theme + " Next normal");
        hover(next);
        expectPainted(next, nextHover, theme + " Next hover");
        press(next);
        expectPainted(next, nextPressed, theme + " Next pressed");
        release(next);
        moveCursorAway();

        clickControl(shown.control(declineRadioId));
        expectPainted(next, t.disabled, theme + " Next disabled again");
    }
}

namespace {

const char* const sampleLicence =
    "END USER LICENSE AGREEMENT\n"
    "\n"
    "1. Grant. You may install and use the software on any number of computers you own.\n"
    "\n"
    "2. Restrictions. You may not sell the software or remove its notices.\n"
    "\n"
    "3. Updates. The software may look for updates at https://setup.vexo.example/updates.\n"
    "\n"
    "4. Warranty. The software is provided \"as is\", without warranty of any kind.\n";

// Both themes at the DPI this process started with, saved as
// eula-<theme>-<dpi>dpi.bmp beside the test program.
void saveScreenshots()
{
    const int dpi = screenDpi();
    for (const bool dark : {false, true}) {
        AppThemeGuard theme;
        theme.setDark(dark);
        moveCursorAway();
        ShownWindow shown(sampleLicence);
        pumpMessagesFor(200);
        const auto file = screenshotPath(std::string("eula-") + (dark ? "dark" : "light") + "-" +
                                         std::to_string(dpi) + "dpi");
        EXPECT_TRUE(saveWindowScreenshot(shown.window.hwnd(), file)) << file.string();
        // Not blank: the window's own background is on the screen.
        EXPECT_EQ(screenPixel(shown.window.hwnd(), 5, 200),
                  dark ? RGB(0x2E, 0x2E, 0x2E) : GetSysColor(COLOR_WINDOW));
    }
}

}  // namespace

TEST(EulaWindowScreenshots, At96Dpi)
{
    ASSERT_EQ(screenDpi(), 96);
    saveScreenshots();
}

TEST(EulaWindowScreenshots, At144Dpi)
{
    EXPECT_EQ(runChildTestsAtDpi(144, L"EulaWindowScreenshotsChild.*"), 0);
}

TEST(EulaWindowScreenshotsChild, AtTheStartDpi)
{
    if (!isChildRun()) GTEST_SKIP() << "runs in a child process started by EulaWindowScreenshots.At144Dpi";
    ASSERT_EQ(screenDpi(), 144);
    saveScreenshots();
}
