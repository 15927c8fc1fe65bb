#include "ui/progress_window_win.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "child_process_win.h"
#include "registry_value_win.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {

constexpr COLORREF darkBackground = RGB(46, 46, 46);

HWND childOfClass(HWND parent, const wchar_t* className)
{
    return FindWindowExW(parent, nullptr, className, nullptr);
}

std::wstring windowText(HWND window)
{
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

// A child's rectangle in its parent's client coordinates.
RECT childRect(HWND child)
{
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void pumpFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) continue;  // each window's destruction posts one
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    } while (std::chrono::steady_clock::now() < end);
}

void dropQuitMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

struct Layout {
    SIZE client;
    RECT label;
    RECT bar;
};

void expectLayout(HWND window, const Layout& expected)
{
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, expected.client.cx);
    EXPECT_EQ(client.bottom, expected.client.cy);
    const RECT label = childRect(childOfClass(window, L"Static"));
    const RECT bar = childRect(childOfClass(window, PROGRESS_CLASSW));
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
const Layout layoutAt144Dpi{{675, 210}, {30, 30, 645, 75}, {30, 90, 645, 126}};

LONG labelFontHeight(HWND window)
{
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
    HDC dc = CreateCompatibleDC(nullptr);
    const auto brush = reinterpret_cast<HBRUSH>(
        SendMessageW(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(childOfClass(window, L"Static"))));
    LOGBRUSH description{};
    GetObjectW(brush, sizeof(description), &description);
    const LabelColours colours{GetTextColor(dc), description.lbColor};
    DeleteDC(dc);
    return colours;
}

COLORREF screenPixel(int x, int y)
{
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return colour;
}

fs::path screenshotDir()
{
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const fs::path dir = fs::path(program).parent_path() / "screenshots";
    fs::create_directories(dir);
    return dir;
}

// Saves what the screen shows of the window (caption included) as a 24-bit
// BMP, for people to look at.
void saveScreenshot(HWND window, const std::string& name)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, previous);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    const int stride = (width * 3 + 3) & ~3;
    std::string pixels(static_cast<size_t>(stride) * height, '\0');
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::ofstream out(screenshotDir() / (name + ".bmp"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
}

void showAndPaint(const ProgressWindow& window)
{
    ShowWindow(window.hwnd(), SW_SHOW);
    UpdateWindow(window.hwnd());
    pumpFor(std::chrono::milliseconds(300));
}

class ProgressWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (GetDpiForSystem() != 96) GTEST_SKIP() << "the prefix is not at 96 DPI";
        theme.set(1);
    }
    void TearDown() override { dropQuitMessages(); }

    RegistryValueGuard theme = appsUseLightThemeGuard();
};

TEST_F(ProgressWindowTest, IsAHiddenTopmostToolWindowWithACaptionAndNoSystemBox)
{
    ProgressWindow window(L"Setup", false);
    const HWND hwnd = window.hwnd();

    EXPECT_EQ(classNameOf(hwnd), L"ProgressWindowClass");
    EXPECT_EQ(windowText(hwnd), L"Setup");
    EXPECT_FALSE(IsWindowVisible(hwnd));
    const LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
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
    pumpFor(std::chrono::milliseconds(100));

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
    EXPECT_EQ(outer.left, work.left + (work.right - work.left - (outer.right - outer.left)) / 2);
    EXPECT_EQ(outer.top, work.top + (work.bottom - work.top - (outer.bottom - outer.top)) / 2);
}

TEST_F(ProgressWindowTest, ADpiChangeRescalesTheLayoutButKeepsTheFont)
{
    ProgressWindow window(L"Setup", false);
    window.setText(L"Downloading...");
    RECT outer{};
    GetWindowRect(window.hwnd(), &outer);
    RECT suggested{outer.left, outer.top, outer.left + 675 + (outer.right - outer.left - 450),
                   outer.top + 210 + (outer.bottom - outer.top - 140)};

    SendMessageW(window.hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));

    expectLayout(window.hwnd(), layoutAt144Dpi);
    EXPECT_EQ(windowText(childOfClass(window.hwnd(), L"Static")), L"Initializing...");
    EXPECT_EQ(labelFontHeight(window.hwnd()), -12);
}

// At 144 DPI the prefix must say so before the process starts, so this part
// runs in a child process (ProgressWindowAt144Dpi below).
TEST_F(ProgressWindowTest, LaysOutLabelAndBarScaledAt144Dpi)
{
    TempDir dir;
    RegistryValueGuard dpi = logPixelsGuard();
    dpi.set(144);

    const KernelHandle child = startTestChild("ProgressWindowAt144Dpi.*", L"144dpi", dir / "child.txt");
    const DWORD exitCode = waitForExitCode(child.get(), 60000);

    const Bytes output = readAll(dir / "child.txt");
    const std::string text(output.begin(), output.end());
    EXPECT_EQ(exitCode, 0u) << text;
    EXPECT_NE(text.find("[       OK ] ProgressWindowAt144Dpi.ScalesEveryNumber"), std::string::npos) << text;
}

TEST(ProgressWindowAt144Dpi, ScalesEveryNumber)
{
    if (testChildRole() != L"144dpi") GTEST_SKIP() << "runs in the child of LaysOutLabelAndBarScaledAt144Dpi";
    ASSERT_EQ(GetDpiForSystem(), 144u);
    ProgressWindow window(L"Setup", false);

    expectLayout(window.hwnd(), layoutAt144Dpi);
    EXPECT_EQ(labelFontHeight(window.hwnd()), -18);

    window.setText(L"Downloading setup files... 42% - 1205 KB/s");
    window.setProgress(42);
    showAndPaint(window);
    saveScreenshot(window.hwnd(), "progress_window_144dpi");
}

TEST_F(ProgressWindowTest, InMarqueeModeIgnoresSetProgress)
{
    ProgressWindow marquee(L"Setup", true);
    const HWND bar = childOfClass(marquee.hwnd(), PROGRESS_CLASSW);

    marquee.setProgress(50);

    EXPECT_TRUE(GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
}

TEST_F(ProgressWindowTest, WithoutMarqueeShowsTheProgress)
{
    ProgressWindow window(L"Setup", false);
    const HWND bar = childOfClass(window.hwnd(), PROGRESS_CLASSW);

    window.setProgress(50);

    EXPECT_FALSE(GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, 0), 0);  // TRUE asks for the low end
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 50);
}

TEST_F(ProgressWindowTest, TakesTextAndProgressFromAWorkerWhileTheOwnerPumps)
{
    ProgressWindow window(L"Setup", false);
    std::atomic<bool> done{false};

    std::thread worker([&] {
        window.setText(L"Extracting files... 42%");
        window.setProgress(42);
        done.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done.load() && std::chrono::steady_clock::now() < deadline) pumpFor(std::chrono::milliseconds(10));
    worker.join();

    EXPECT_EQ(windowText(childOfClass(window.hwnd(), L"Static")), L"Extracting files... 42%");
    EXPECT_EQ(SendMessageW(childOfClass(window.hwnd(), PROGRESS_CLASSW), PBM_GETPOS, 0, 0), 42);
}

TEST_F(ProgressWindowTest, PostsAQuitMessageWhenDestroyed)
{
    dropQuitMessages();
    { ProgressWindow window(L"Setup", false); }

    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 0u);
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
        theme.remove();
    } else {
        theme.set(static_cast<DWORD>(GetParam().appsUseLightTheme));
    }
    ProgressWindow window(L"Setup", false);
    window.setText(L"Downloading setup files... 42% - 1205 KB/s");
    window.setProgress(42);
    showAndPaint(window);

    const COLORREF background = GetParam().dark ? darkBackground : GetSysColor(COLOR_WINDOW);
    const LabelColours colours = labelColours(window.hwnd());
    EXPECT_EQ(colours.text, GetParam().dark ? RGB(255, 255, 255) : GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(colours.background, background);
    const HWND bar = childOfClass(window.hwnd(), PROGRESS_CLASSW);
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(bar, PBM_GETBKCOLOR, 0, 0)),
              GetParam().dark ? RGB(56, 56, 56) : CLR_DEFAULT);
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(bar, PBM_GETBARCOLOR, 0, 0)),
              GetParam().dark ? static_cast<COLORREF>(0x0078D4) : CLR_DEFAULT);

    // What the screen shows between the label and the bar.
    POINT gap{200, 55};
    ClientToScreen(window.hwnd(), &gap);
    EXPECT_EQ(screenPixel(gap.x, gap.y), background);
    saveScreenshot(window.hwnd(), std::string("progress_window_") + GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgressWindowTheme,
                         testing::Values(ThemeCase{"light", 1, false}, ThemeCase{"dark", 0, true},
                                         ThemeCase{"darkWithoutValue", -1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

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
    if (GetParam().switchToDark) theme.set(0);

    SendMessageW(window.hwnd(), GetParam().message, 0, reinterpret_cast<LPARAM>(GetParam().setting));

    const HWND label = childOfClass(window.hwnd(), L"Static");
    EXPECT_EQ(windowText(label), GetParam().rebuilds ? L"Initializing..." : L"Downloading...");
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
