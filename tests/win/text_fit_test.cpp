// Every text of every language against the control it is drawn in: measured
// in the control's own font at its DPI, it must fit the control's client area
// (wrapped where the control wraps). At 96 DPI in this process, at 144 DPI in
// a child. Screenshots of the licence and progress windows and of the
// uninstall question, light and dark, go beside the test program for a look.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "common/strings_win.h"
#include "gui_test_win.h"
#include "text/display_language.h"
#include "ui/eula_window_win.h"
#include "ui/message_box_win.h"
#include "ui/progress_window_win.h"

namespace {

std::wstring textOf(HWND window)
{
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

std::wstring classOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The rectangle `text` takes in the control's font: wrapped at `width`, or
// on one line when `width` is 0.
RECT measured(HWND control, const std::wstring& text, int width)
{
    const WindowDc dc(control);
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    const GdiSelection selection(dc.get(), font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    RECT bounds{0, 0, width, 0};
    const UINT wrap = width > 0 ? DT_WORDBREAK : DT_SINGLELINE;
    DrawTextW(dc.get(), text.c_str(), -1, &bounds, DT_CALCRECT | DT_NOPREFIX | wrap);
    return bounds;
}

// One control's text: its room, what it needs, and whether that fits.
void expectFits(HWND control, const std::wstring& text, int room, bool wraps, const std::string& what)
{
    RECT client{};
    GetClientRect(control, &client);
    const RECT need = measured(control, text, wraps ? room : 0);
    SCOPED_TRACE(what + ": " + toNarrow(text));
    EXPECT_LE(need.right - need.left, room) << "wider than its control";
    EXPECT_LE(need.bottom - need.top, client.bottom) << "taller than its control";
}

void expectEulaTextsFit(HWND window, int dpi, const std::string& language)
{
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring text = textOf(child);
        if (text.empty() || classOf(child) == L"RICHEDIT50W" || classOf(child) == L"Edit") continue;
        RECT client{};
        GetClientRect(child, &client);
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        const std::string what = language + " " + toNarrow(classOf(child));
        if (classOf(child) == L"Static") {
            expectFits(child, text, client.right, true, what);
        } else if ((style & BS_TYPEMASK) == BS_OWNERDRAW) {
            expectFits(child, text, client.right - 2 * buttonTextPadding(dpi), false, what);
        } else {
            expectFits(child, text, client.right - radioButtonTextOffset(dpi), true, what);
        }
    }
}

void expectProgressTextsFit(HWND window, const std::string& language)
{
    const HWND label = FindWindowExW(window, nullptr, L"Static", nullptr);
    ASSERT_TRUE(label);
    RECT client{};
    GetClientRect(label, &client);
    for (const std::string& line : progressWindowTexts(texts()))
        expectFits(label, toWide(line), client.right, false, language + " progress line");
}

std::string shotName(const char* window, Language language, bool dark, int dpi)
{
    return std::string(window) + "_" + std::string(languageTag(language)) + (dark ? "_dark_" : "_light_") +
           std::to_string(dpi);
}

bool wantsScreenshots(Language language)
{
    return language == Language::german || language == Language::japanese || language == Language::arabic;
}

// The uninstall question as the uninstaller asks it, shown on a thread of
// its own so that this one can take its picture and answer No.
void saveUninstallQuestion(const std::string& name)
{
    const std::wstring caption = toWide(texts().uninstallCaption);
    std::thread asker([] {
        showMessageBox(nullptr, formatText(texts().uninstallQuestion, {{"product", "Vexo"}}), texts().uninstallCaption,
                       MB_ICONQUESTION | MB_YESNO);
    });
    HWND box = nullptr;
    pumpUntil([&] { return (box = FindWindowW(L"#32770", caption.c_str())) != nullptr; });
    if (box) {
        pumpMessagesFor(300);
        EXPECT_TRUE(saveWindowScreenshot(box, screenshotPath(name)));
        PostMessageW(box, WM_COMMAND, IDNO, 0);
    }
    asker.join();
}

void checkEveryLanguage(int dpi)
{
    const AppThemeGuard theme;
    for (const Language language : allLanguages) {
        setDisplayLanguage(language);
        mirrorWindowsForLanguage();
        const std::string tag(languageTag(language));
        for (const bool dark : {false, true}) {
            // Measured once (the theme changes colours, not sizes); pictures
            // of both themes.
            if (dark && !wantsScreenshots(language)) continue;
            ASSERT_TRUE(theme.setDark(dark));
            {
                const std::wstring title = toWide(
                    formatText(texts().licenseWindowTitle, {{"product", "Vexo"}, {"version", "1.0"}}));
                EulaWindow eula("Licence\nSecond line", title, {}, {});
                if (!dark) expectEulaTextsFit(eula.hwnd(), dpi, tag);
                if (wantsScreenshots(language)) {
                    ShowWindow(eula.hwnd(), SW_SHOW);
                    pumpMessagesFor(300);
                    saveWindowScreenshot(eula.hwnd(), screenshotPath(shotName("licence", language, dark, dpi)));
                }
            }
            takeQueuedQuit();
            {
                ProgressWindow progress(toWide(texts().setupCaption), false);
                if (!dark) expectProgressTextsFit(progress.hwnd(), tag);
                if (wantsScreenshots(language)) {
                    progress.setText(toWide(formatText(texts().downloadPercent, {{"status", texts().downloadingSetupFiles},
                                                                                 {"percent", "42"},
                                                                                 {"speed", "1205"}})));
                    progress.setProgress(42);
                    ShowWindow(progress.hwnd(), SW_SHOWNOACTIVATE);
                    pumpMessagesFor(300);
                    saveWindowScreenshot(progress.hwnd(), screenshotPath(shotName("download", language, dark, dpi)));
                }
            }
            takeQueuedQuit();
            if (wantsScreenshots(language)) saveUninstallQuestion(shotName("uninstall", language, dark, dpi));
        }
        SetProcessDefaultLayout(0);
    }
    setDisplayLanguage(Language::english);
}

}  // namespace

TEST(TextFit, EveryTextFitsItsControlAt96Dpi)
{
    if (GetDpiForSystem() != 96) GTEST_SKIP() << "the prefix is not at 96 DPI";
    checkEveryLanguage(96);
}

TEST(TextFit, EveryTextFitsItsControlAt144Dpi)
{
    EXPECT_EQ(runChildTestsAtDpi(144, L"TextFitAt144Dpi.*"), 0);
}

TEST(TextFitAt144Dpi, EveryTextFits)
{
    if (!isChildRun()) GTEST_SKIP() << "runs in the child of EveryTextFitsItsControlAt144Dpi";
    ASSERT_EQ(GetDpiForSystem(), 144u);
    checkEveryLanguage(144);
}
