/*
 * Checks the progress window's shape, layout, colours and use from other threads through plain
 * Win32 calls: each test builds a ProgressWindow and finds its label and bar by child class. The
 * fixture skips unless the system is at 96 DPI and starts each test in the light theme; the 144
 * DPI layout runs in a child process that one test starts. Theme tests are TEST_P tables that read
 * the colours the window returns for WM_CTLCOLORSTATIC, sets on the bar and paints on screen.
 * TearDown takes any queued WM_QUIT left by a destroyed window.
 */
#include "ui/progress_window_win.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gui_test_win.h"

namespace {

// The dark background expected from the label's brush, on screen and after a rebuild into dark.
constexpr COLORREF darkBackground = RGB(46, 46, 46);

// Returns the first child of that class, or null when there is none.
HWND childOfClass(HWND parent, const wchar_t* className)
{
    return FindWindowExW(parent, nullptr, className, nullptr);
}

std::wstring windowText(HWND window)
{
    // Longer text is cut at 255 characters; the texts compared here are shorter.
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

std::wstring classNameOf(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

// Expected client size, and label and bar rectangles in client coordinates.
struct Layout {
    SIZE client;
    RECT label;
    RECT bar;
};

void expectLayout(HWND window, const Layout& expected)
{
    RECT client{};
    // GetClientRect always starts at 0,0, so right and bottom are the client width and height.
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, expected.client.cx);
    EXPECT_EQ(client.bottom, expected.client.cy);
    const RECT label = rectInParent(childOfClass(window, L"Static"));
    const RECT bar = rectInParent(childOfClass(window, PROGRESS_CLASSW));
    // Each edge is compared on its own so a failure names the edge that differs.
    EXPECT_EQ(label.left, expected.label.left);
    EXPECT_EQ(label.top, expected.label.top);
    EXPECT_EQ(label.right, expected.label.right);
    EXPECT_EQ(label.bottom, expected.label.bottom);
    EXPECT_EQ(bar.left, expected.bar.left);
    EXPECT_EQ(bar.top, expected.bar.top);
    EXPECT_EQ(bar.right, expected.bar.right);
    EXPECT_EQ(bar.bottom, expected.bar.bottom);
}

const Layout layoutAt96Dpi{{450, 140}, {20, 20, 430, 50}, {20, 60, 430, 84}};
// Each number is the 96 DPI one times 144/96 = 1.5: client 450×140 becomes 675×210, bar
// 20,60,430,84 becomes 30,90,645,126.
const Layout layoutAt144Dpi{{675, 210}, {30, 30, 645, 75}, {30, 90, 645, 126}};

LONG labelFontHeight(HWND window)
{
    // WM_GETFONT returns the label's font; a negative lfHeight is a character height in pixels:
    // -12 at 96 DPI, -18 at 144.
    const auto font = reinterpret_cast<HFONT>(SendMessageW(childOfClass(window, L"Static"), WM_GETFONT, 0, 0));
    LOGFONTW description{};
    GetObjectW(font, sizeof(description), &description);
    return description.lfHeight;
}

// The colours the window gives its status line: text colour and the colour of
// the brush it returns for the background.
struct LabelColours {
    COLORREF text;
    COLORREF background;
};

LabelColours labelColours(HWND window)
{
    // The memory DC stands in for the one painting would pass; the handler sets its text colour
    // there and returns the background brush, whose colour GetObjectW reads.
    const MemoryDc dc(CreateCompatibleDC(nullptr));
    const auto brush = reinterpret_cast<HBRUSH>(
        SendMessageW(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.get()),
                     reinterpret_cast<LPARAM>(childOfClass(window, L"Static"))));
    LOGBRUSH description{};
    GetObjectW(brush, sizeof(description), &description);
    return {GetTextColor(dc.get()), description.lbColor};
}

void showAndPaint(const ProgressWindow& window)
{
    // Showing and updating forces a paint, and the 300 ms of pumping lets the children paint
    // before pixels or screenshots are read.
    ShowWindow(window.hwnd(), SW_SHOW);
    UpdateWindow(window.hwnd());
    pumpMessagesFor(300);
}

class ProgressWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The layout numbers assume 96 DPI; other systems run only the child test.
        if (GetDpiForSystem() != 96) GTEST_SKIP() << "the prefix is not at 96 DPI";
        theme.setDark(false);
    }
    // Every destroyed window posts WM_QUIT to this thread; taking it here keeps it from ending a
    // later pump.
    void TearDown() override { takeQueuedQuit(); }

    AppThemeGuard theme;
};

TEST_F(ProgressWindowTest, IsAHiddenTopmostToolWindowWithACaptionAndNoSystemBox)
{
    // The second argument is the marquee flag; InMarqueeModeIgnoresSetProgress passes true.
    ProgressWindow window(L"Setup", false);
    const HWND hwnd = window.hwnd();

    EXPECT_EQ(classNameOf(hwnd), L"ProgressWindowClass");
    EXPECT_EQ(windowText(hwnd), L"Setup");
    EXPECT_FALSE(IsWindowVisible(hwnd));
    const LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    // Only these six bits are compared: a captioned popup with no system menu, sizing frame,
    // minimize or maximize box.
    EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
              WS_POPUP | WS_CAPTION);
    EXPECT_TRUE(GetMenuState(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
}

TEST_F(ProgressWindowTest, CannotBeClosedByTheUser)
{
    ProgressWindow window(L"Setup", false);
    const HWND hwnd = window.hwnd();
    showAndPaint(window);

    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Alt+F4 as the keyboard delivers it: a system key with the Alt context bit.
    PostMessageW(hwnd, WM_SYSKEYDOWN, VK_F4, 0x20000001);
    // A posted message arrives only while the queue is pumped.
    pumpMessagesFor(100);

    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(ProgressWindowTest, LaysOutLabelAndBarAt96Dpi)
{
    ProgressWindow window(L"Setup", false);

    expectLayout(window.hwnd(), layoutAt96Dpi);
    EXPECT_EQ(windowText(childOfClass(window.hwnd(), L"Static")), L"Initializing...");
    EXPECT_EQ(labelFontHeight(window.hwnd()), -12);

    RECT outer{};
    GetWindowRect(window.hwnd(), &outer);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Centred in the work area with integer halving: a 1920-wide work area at 0 and a 466-wide
    // window give 0 + (1920 - 466) / 2 = 727.
    EXPECT_EQ(outer.left, work.left + (work.right - work.left - (outer.right - outer.left)) / 2);
    EXPECT_EQ(outer.top, work.top + (work.bottom - work.top - (outer.bottom - outer.top)) / 2);
}

TEST_F(ProgressWindowTest, ADpiChangeRescalesTheLayoutButKeepsTheFont)
{
    ProgressWindow window(L"Setup", false);
    window.setText(L"Downloading...");
    RECT outer{};
    GetWindowRect(window.hwnd(), &outer);
    // The suggested rectangle keeps the non-client frame: a 466-wide outer rectangle around the
    // 450 client becomes 466 - 450 + 675 = 691.
    RECT suggested{outer.left, outer.top, outer.left + 675 + (outer.right - outer.left - 450),
                   outer.top + 210 + (outer.bottom - outer.top - 140)};

    // MAKEWPARAM carries the new x and y DPI; lParam points to the suggested rectangle.
    SendMessageW(window.hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));

    expectLayout(window.hwnd(), layoutAt144Dpi);
    // The text back at "Initializing..." shows the change rebuilt the children, yet the font stays
    // at -12.
    EXPECT_EQ(windowText(childOfClass(window.hwnd(), L"Static")), L"Initializing...");
    EXPECT_EQ(labelFontHeight(window.hwnd()), -12);
}

// At 144 DPI the prefix must say so before the process starts, so this part
// runs in a child process (ProgressWindowAt144Dpi below).
TEST_F(ProgressWindowTest, LaysOutLabelAndBarScaledAt144Dpi)
{
    // runChildTestsAtDpi returns 0 when the child run passed.
    EXPECT_EQ(runChildTestsAtDpi(144, L"ProgressWindowAt144Dpi.*"), 0);
}

TEST(ProgressWindowAt144Dpi, ScalesEveryNumber)
{
    // Skipped in the parent process; only the child started by the test above runs it.
    if (!isChildRun()) GTEST_SKIP() << "runs in the child of LaysOutLabelAndBarScaledAt144Dpi";
    ASSERT_EQ(GetDpiForSystem(), 144u);
    ProgressWindow window(L"Setup", false);

    expectLayout(window.hwnd(), layoutAt144Dpi);
    EXPECT_EQ(labelFontHeight(window.hwnd()), -18);

    window.setText(L"Downloading setup files... 42% - 1205 KB/s");
    window.setProgress(42);
    showAndPaint(window);
    saveWindowScreenshot(window.hwnd(), screenshotPath("progress_window_144dpi"));
}

TEST_F(ProgressWindowTest, InMarqueeModeIgnoresSetProgress)
{
    ProgressWindow marquee(L"Setup", true);
    const HWND bar = childOfClass(marquee.hwnd(), PROGRESS_CLASSW);

    marquee.setProgress(50);

    EXPECT_TRUE(GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE);
    // The position stays 0 although setProgress(50) was called.
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
}

TEST_F(ProgressWindowTest, WithoutMarqueeShowsTheProgress)
{
    ProgressWindow window(L"Setup", false);
    const HWND bar = childOfClass(window.hwnd(), PROGRESS_CLASSW);

    window.setProgress(50);

    EXPECT_FALSE(GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, 0), 0);  // TRUE asks for the low end
    // The range is 0 to 100, so setProgress takes a percentage as given.
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 50);
}

TEST_F(ProgressWindowTest, TakesTextAndProgressFromAWorkerWhileTheOwnerPumps)
{
    ProgressWindow window(L"Setup", false);
    std::atomic<bool> done{false};

    // The owner thread pumps while the worker calls in, so any message these calls send or post to
    // the window is handled and the worker is not left waiting.
    std::thread worker([&] {
        window.setText(L"Extracting files... 42%");
        window.setProgress(42);
        done.store(true);
    });
    pumpUntil([&] { return done.load(); }, 10000);
    worker.join();

    EXPECT_EQ(windowText(childOfClass(window.hwnd(), L"Static")), L"Extracting files... 42%");
    EXPECT_EQ(SendMessageW(childOfClass(window.hwnd(), PROGRESS_CLASSW), PBM_GETPOS, 0, 0), 42);
}

TEST_F(ProgressWindowTest, PostsAQuitMessageWhenDestroyed)
{
    // Clears a WM_QUIT left from before so the check below sees only this window's.
    takeQueuedQuit();
    { ProgressWindow window(L"Setup", false); }

    EXPECT_TRUE(takeQueuedQuit());
}

struct ThemeCase {
    const char* name;
    int appsUseLightTheme;  // -1: no value
    bool dark;
};

class ProgressWindowTheme : public ProgressWindowTest, public testing::WithParamInterface<ThemeCase> {};

TEST_P(ProgressWindowTheme, FollowsTheAppsTheme)
{
    if (GetParam().appsUseLightTheme < 0) {
        // Deleting the value gives the no-value case, which the table expects to be dark.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                           L"AppsUseLightTheme");  // the guard puts it back
    } else {
        theme.setDark(GetParam().appsUseLightTheme == 0);
    }
    ProgressWindow window(L"Setup", false);
    window.setText(L"Downloading setup files... 42% - 1205 KB/s");
    window.setProgress(42);
    showAndPaint(window);

    // Light colours are read from the system, so they hold under any light scheme.
    const COLORREF background = GetParam().dark ? darkBackground : GetSysColor(COLOR_WINDOW);
    const LabelColours colours = labelColours(window.hwnd());
    EXPECT_EQ(colours.text, GetParam().dark ? RGB(255, 255, 255) : GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(colours.background, background);
    const HWND bar = childOfClass(window.hwnd(), PROGRESS_CLASSW);
    // In light mode the bar keeps its default colours, CLR_DEFAULT.
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(bar, PBM_GETBKCOLOR, 0, 0)),
              GetParam().dark ? RGB(56, 56, 56) : CLR_DEFAULT);
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(bar, PBM_GETBARCOLOR, 0, 0)),
              GetParam().dark ? static_cast<COLORREF>(0x0078D4) : CLR_DEFAULT);

    // What the screen shows between the label and the bar.
    EXPECT_EQ(screenPixel(window.hwnd(), 200, 55), background);
    saveWindowScreenshot(window.hwnd(), screenshotPath(std::string("progress_window_") + GetParam().name));
}

// The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Table, ProgressWindowTheme,
                         testing::Values(ThemeCase{"light", 1, false}, ThemeCase{"dark", 0, true},
                                         ThemeCase{"darkWithoutValue", -1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// switchToDark changes the app theme after the window is built, and rebuilds says whether the
// message should make the window rebuild.
struct ThemeMessageCase {
    const char* name;
    UINT message;
    const wchar_t* setting;
    bool switchToDark;
    bool rebuilds;
};

class ProgressWindowThemeMessage : public ProgressWindowTest, public testing::WithParamInterface<ThemeMessageCase> {};

// A rebuild is visible as the status line going back to "Initializing...".
TEST_P(ProgressWindowThemeMessage, RebuildsOnlyForARealThemeChange)
{
    ProgressWindow window(L"Setup", false);
    window.setText(L"Downloading...");
    // The theme changes only after the window is built, so only a rebuild can pick it up.
    if (GetParam().switchToDark) theme.setDark(true);

    // For WM_SETTINGCHANGE lParam carries the setting name; WM_THEMECHANGED gets null.
    SendMessageW(window.hwnd(), GetParam().message, 0, reinterpret_cast<LPARAM>(GetParam().setting));

    const HWND label = childOfClass(window.hwnd(), L"Static");
    EXPECT_EQ(windowText(label), GetParam().rebuilds ? L"Initializing..." : L"Downloading...");
    // Dark is expected only when the theme changed and the window rebuilt; WM_THEMECHANGED
    // rebuilds even without a change, but WM_SETTINGCHANGE rebuilds only for ImmersiveColorSet
    // with a real change.
    const bool nowDark = GetParam().switchToDark && GetParam().rebuilds;
    EXPECT_EQ(labelColours(window.hwnd()).background, nowDark ? darkBackground : GetSysColor(COLOR_WINDOW));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgressWindowThemeMessage,
    testing::Values(ThemeMessageCase{"colourSetChanged", WM_SETTINGCHANGE, L"ImmersiveColorSet", true, true},
                    ThemeMessageCase{"colourSetUnchanged", WM_SETTINGCHANGE, L"ImmersiveColorSet", false, false},
                    ThemeMessageCase{"otherSetting", WM_SETTINGCHANGE, L"intl", true, false},
                    ThemeMessageCase{"noSettingName", WM_SETTINGCHANGE, nullptr, true, false},
                    ThemeMessageCase{"themeChanged", WM_THEMECHANGED, nullptr, true, true},
                    ThemeMessageCase{"themeMessageWithoutChange", WM_THEMECHANGED, nullptr, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
