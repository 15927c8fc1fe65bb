#include <gtest/gtest.h>
#include <richedit.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "eula_test_window.h"
#include "gui_test_win.h"
#include "test_paths.h"
#include "ui/window_placement_win.h"

namespace {

std::wstring windowText(HWND window)
{
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Class names compare without regard to case (Wine registers "RichEdit50W").
std::wstring className(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    CharUpperW(name);
    return name;
}

LOGFONTW fontOf(HWND control)
{
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof(font), &font);
    return font;
}

struct ExpectedRect {
    const char* name;
    int id;  // 0: found by text
    RECT rect;
};

// The layout both at 96 DPI and, in a child process, at 144 DPI.
void expectLayout(const ShownWindow& shown, int width, int height, const ExpectedRect (&expected)[8])
{
    RECT client{};
    GetClientRect(shown.window.hwnd(), &client);
    EXPECT_EQ(client.right, width);
    EXPECT_EQ(client.bottom, height);
    for (const auto& e : expected) {
        const HWND control = e.id ? shown.control(e.id)
                                  : (std::string(e.name) == "heading" ? shown.heading() : shown.explanation());
        ASSERT_NE(control, nullptr) << e.name;
        const RECT actual = rectInParent(control);
        EXPECT_EQ(actual.left, e.rect.left) << e.name;
        EXPECT_EQ(actual.top, e.rect.top) << e.name;
        EXPECT_EQ(actual.right, e.rect.right) << e.name;
        EXPECT_EQ(actual.bottom, e.rect.bottom) << e.name;
    }
}

// Rectangles as left, top, right, bottom. The text column starts at the
// icon's right plus a margin; the buttons sit a margin off the corner.
const ExpectedRect layoutAt96Dpi[8] = {
    {"icon", iconControlId, {15, 15, 47, 47}},
    {"heading", 0, {62, 15, 535, 40}},
    {"explanation", 0, {62, 45, 535, 85}},
    {"licence box", licenseBoxId, {62, 90, 535, 320}},
    {"accept radio", acceptRadioId, {62, 330, 535, 350}},
    {"decline radio", declineRadioId, {62, 355, 535, 375}},
    {"Next", nextButtonId, {325, 405, 425, 435}},
    {"Cancel", cancelButtonId, {435, 405, 535, 435}},
};

// Margins and sizes scaled by 1.5 (halves rounded up); the 5, 10 and 20
// pixel gaps between the blocks are not scaled.
const ExpectedRect layoutAt144Dpi[8] = {
    {"icon", iconControlId, {23, 23, 71, 71}},
    {"heading", 0, {94, 23, 802, 61}},
    {"explanation", 0, {94, 66, 802, 126}},
    {"licence box", licenseBoxId, {94, 131, 802, 494}},
    {"accept radio", acceptRadioId, {94, 504, 802, 534}},
    {"decline radio", declineRadioId, {94, 539, 802, 569}},
    {"Next", nextButtonId, {487, 607, 637, 652}},
    {"Cancel", cancelButtonId, {652, 607, 802, 652}},
};

// The rich edit keeps its font as a size in twips, converted at the
// process's DPI: `richEditTwips` is the body height seen that way.
void expectFonts(const ShownWindow& shown, LONG bodyHeight, LONG titleHeight, LONG richEditTwips)
{
    const LOGFONTW title = fontOf(shown.heading());
    EXPECT_EQ(title.lfHeight, titleHeight);
    EXPECT_EQ(title.lfWeight, FW_BOLD);
    EXPECT_STREQ(title.lfFaceName, L"Segoe UI");
    const std::pair<const char*, HWND> bodyControls[] = {
        {"explanation", shown.explanation()},
        {"accept radio", shown.control(acceptRadioId)},
        {"decline radio", shown.control(declineRadioId)},
        {"Next", shown.control(nextButtonId)},
        {"Cancel", shown.control(cancelButtonId)},
    };
    for (const auto& [name, control] : bodyControls) {
        const LOGFONTW body = fontOf(control);
        EXPECT_EQ(body.lfHeight, bodyHeight) << name;
        EXPECT_EQ(body.lfWeight, FW_NORMAL) << name;
        EXPECT_STREQ(body.lfFaceName, L"Segoe UI") << name;
    }
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    SendMessageW(shown.control(licenseBoxId), EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    EXPECT_STREQ(format.szFaceName, L"Segoe UI");
    EXPECT_EQ(format.yHeight, richEditTwips);
    EXPECT_EQ(format.dwEffects & CFE_BOLD, 0u);
}

}  // namespace

// --- Construction --------------------------------------------------------

TEST(EulaWindow, IsBuiltHiddenAsAFixedSizeWindowWithACloseBox)
{
    AppThemeGuard theme;
    theme.setDark(false);
    EulaWindow window("Licence", L"Vexo 1.0 Setup - License Agreement", nullptr, nullptr);
    const HWND hwnd = window.hwnd();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(className(hwnd), L"EULAWINDOWCLASS");
    EXPECT_EQ(windowText(hwnd), L"Vexo 1.0 Setup - License Agreement");
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CHILD), 0);
    EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);

    // Centred in the work area.
    RECT outer{}, work{};
    GetWindowRect(hwnd, &outer);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(outer.left, work.left + (work.right - work.left - (outer.right - outer.left)) / 2);
    EXPECT_EQ(outer.top, work.top + (work.bottom - work.top - (outer.bottom - outer.top)) / 2);
    takeQueuedQuit();
}

TEST(EulaWindow, BuildsEveryControlWithItsClassTextAndStyle)
{
    // Long enough to scroll: the rich edit drops WS_VSCROLL while it has
    // nothing to scroll.
    ShownWindow shown(std::string(100, '\n'));
    struct Expected {
        const char* name;
        HWND control;
        const wchar_t* className;
        const wchar_t* text;
        LONG_PTR requiredStyles;
        LONG_PTR forbiddenStyles;
    };
    const Expected expected[] = {
        {"icon", shown.control(iconControlId), L"STATIC", L"", SS_ICON | SS_CENTERIMAGE, 0},
        {"heading", shown.heading(), L"STATIC", L"License Agreement", 0, SS_CENTER | SS_RIGHT},
        {"explanation", shown.explanation(), L"STATIC", nullptr, 0, SS_CENTER | SS_RIGHT},
        // Under Wine the rich edit loads (the fallback is a test of its own).
        {"licence box", shown.control(licenseBoxId), L"RICHEDIT50W", nullptr,
         WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, 0},
        {"accept radio", shown.control(acceptRadioId), L"BUTTON", L"I accept the agreement",
         BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0},
        {"decline radio", shown.control(declineRadioId), L"BUTTON", L"I do not accept the agreement",
         BS_AUTORADIOBUTTON | WS_TABSTOP, WS_GROUP},
        {"Next", shown.control(nextButtonId), L"BUTTON", L"Next", BS_OWNERDRAW | WS_TABSTOP | WS_DISABLED, 0},
        {"Cancel", shown.control(cancelButtonId), L"BUTTON", L"Cancel", BS_OWNERDRAW | WS_TABSTOP, WS_DISABLED},
    };
    for (const auto& e : expected) {
        ASSERT_NE(e.control, nullptr) << e.name;
        EXPECT_EQ(className(e.control), e.className) << e.name;
        if (e.text) {
            EXPECT_EQ(windowText(e.control), e.text) << e.name;
        }
        const LONG_PTR style = GetWindowLongPtrW(e.control, GWL_STYLE);
        EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE) << e.name;
        EXPECT_EQ(style & e.requiredStyles, e.requiredStyles) << e.name;
        EXPECT_EQ(style & e.forbiddenStyles, 0) << e.name;
    }
    EXPECT_TRUE(shown.window.richEditAvailable());
    EXPECT_TRUE(GetWindowLongPtrW(shown.control(licenseBoxId), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
}

TEST(EulaWindow, FallsBackToTheSystemIconWithoutAnApplicationIcon)
{
    // This test program carries no icon resources.
    ShownWindow shown;
    const HICON systemIcon = LoadIconW(nullptr, IDI_APPLICATION);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(shown.control(iconControlId), STM_GETICON, 0, 0)), systemIcon);
    EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrW(shown.window.hwnd(), GCLP_HICON)), systemIcon);
}

// Makes every CreateWindowEx of the licence window's class fail.
LRESULT CALLBACK refuseLicenceWindow(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
        if (!IS_INTRESOURCE(create->lpcs->lpszClass) && wcscmp(create->lpcs->lpszClass, L"EulaWindowClass") == 0) {
            return 1;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(EulaWindow, ReportsAWindowThatCannotBeCreatedAndLeavesNothingBehind)
{
    const HHOOK hook = SetWindowsHookExW(WH_CBT, refuseLicenceWindow, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    try {
        EulaWindow window("Licence", L"Title", nullptr, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to create EULA window");
    }
    UnhookWindowsHookEx(hook);

    // The next window is built normally and reaches its own actions.
    ShownWindow shown;
    SendMessageW(shown.window.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_EQ(shown.cancelled, 1);
}

// --- Layout ----------------------------------------------------------------

TEST(EulaWindowLayout, At96Dpi)
{
    ASSERT_EQ(screenDpi(), 96) << "the prefix's LogPixels was left changed";
    ShownWindow shown;
    expectLayout(shown, 550, 450, layoutAt96Dpi);
    expectFonts(shown, -12, -16, 180);  // 9 points
}

TEST(EulaWindowLayout, At144Dpi)
{
    EXPECT_EQ(runChildTestsAtDpi(144, L"EulaWindowAt144Dpi.*"), 0);
}

TEST(EulaWindowAt144Dpi, ScalesTheLayoutAndTheFonts)
{
    if (!isChildRun()) GTEST_SKIP() << "runs in a child process started by EulaWindowLayout.At144Dpi";
    ASSERT_EQ(screenDpi(), 144);
    ShownWindow shown;
    expectLayout(shown, 825, 675, layoutAt144Dpi);
    expectFonts(shown, -18, -24, 180);  // 9 points
}

TEST(EulaWindowLayout, FollowsAMoveToAMonitorWithAnotherDpi)
{
    ASSERT_EQ(screenDpi(), 96);
    ShownWindow shown;
    clickControl(shown.control(acceptRadioId));
    ASSERT_TRUE(shown.nextEnabled());

    RECT suggested{100, 80, 100 + 825, 80 + 675};
    AdjustWindowRect(&suggested, WS_CAPTION | WS_SYSMENU, FALSE);
    SendMessageW(shown.window.hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));

    RECT outer{};
    GetWindowRect(shown.window.hwnd(), &outer);
    EXPECT_EQ(outer.left, suggested.left);
    EXPECT_EQ(outer.top, suggested.top);
    expectLayout(shown, 825, 675, layoutAt144Dpi);
    expectFonts(shown, -18, -24, 270);  // 18 pixels at the process's 96 DPI
    // The controls were built anew: the choice starts over.
    EXPECT_TRUE(shown.checked(declineRadioId));
    EXPECT_FALSE(shown.checked(acceptRadioId));
    EXPECT_FALSE(shown.nextEnabled());
}

// --- Behaviour -------------------------------------------------------------

TEST(EulaWindowBehaviour, StartsDeclinedWithNextDisabled)
{
    ShownWindow shown;
    EXPECT_TRUE(shown.checked(declineRadioId));
    EXPECT_FALSE(shown.checked(acceptRadioId));
    EXPECT_FALSE(shown.nextEnabled());
}

TEST(EulaWindowBehaviour, AcceptingEnablesNextAndFocusesItDecliningDisablesItAgain)
{
    ShownWindow shown;
    clickControl(shown.control(acceptRadioId));
    EXPECT_TRUE(shown.checked(acceptRadioId));
    EXPECT_FALSE(shown.checked(declineRadioId));
    EXPECT_TRUE(shown.nextEnabled());
    EXPECT_EQ(GetFocus(), shown.control(nextButtonId));

    clickControl(shown.control(declineRadioId));
    EXPECT_TRUE(shown.checked(declineRadioId));
    EXPECT_FALSE(shown.nextEnabled());
    EXPECT_EQ(shown.accepted, 0);
    EXPECT_EQ(shown.cancelled, 0);
}

TEST(EulaWindowBehaviour, NextRunsOnAcceptOnce)
{
    ShownWindow shown;
    clickControl(shown.control(acceptRadioId));
    clickControl(shown.control(nextButtonId));
    EXPECT_EQ(shown.accepted, 1);
    EXPECT_EQ(shown.cancelled, 0);
}

TEST(EulaWindowBehaviour, CancelAndClosingRunOnCancelAndTheWindowStays)
{
    struct Case {
        const char* name;
        void (*request)(HWND window, HWND cancelButton);
    };
    const Case cases[] = {
        {"Cancel button", [](HWND, HWND cancel) { clickControl(cancel); }},
        {"close box", [](HWND window, HWND) { PostMessageW(window, WM_CLOSE, 0, 0); }},
        {"system menu Close (Alt+F4)", [](HWND window, HWND) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const auto& c : cases) {
        ShownWindow shown;
        c.request(shown.window.hwnd(), shown.control(cancelButtonId));
        pumpMessagesFor(50);
        EXPECT_EQ(shown.cancelled, 1) << c.name;
        EXPECT_EQ(shown.accepted, 0) << c.name;
        // The test's action does nothing, so the window stays.
        EXPECT_TRUE(IsWindow(shown.window.hwnd())) << c.name;
        EXPECT_TRUE(IsWindowVisible(shown.window.hwnd())) << c.name;
    }
}

TEST(EulaWindowBehaviour, ActionsSetAfterConstructionAreTheOnesRun)
{
    // The install flow builds its actions once the window exists.
    EulaWindow window("Licence", L"Title", nullptr, nullptr);
    ShowWindow(window.hwnd(), SW_SHOW);
    pumpMessagesFor(50);
    // Empty actions: nothing happens.
    SendMessageW(window.hwnd(), WM_CLOSE, 0, 0);
    clickControl(GetDlgItem(window.hwnd(), cancelButtonId));
    EXPECT_TRUE(IsWindow(window.hwnd()));

    int accepted = 0;
    window.onAccept = [&] { ++accepted; };
    window.onCancel = [&] { DestroyWindow(window.hwnd()); };
    clickControl(GetDlgItem(window.hwnd(), acceptRadioId));
    clickControl(GetDlgItem(window.hwnd(), nextButtonId));
    EXPECT_EQ(accepted, 1);
    clickControl(GetDlgItem(window.hwnd(), cancelButtonId));
    EXPECT_EQ(window.hwnd(), nullptr);  // the object knows its window is gone
    takeQueuedQuit();
}

TEST(EulaWindowBehaviour, DestroyingTheWindowPostsAQuitMessage)
{
    struct Case {
        const char* name;
        bool byAction;
    };
    for (const Case c : {Case{"by the accept action, as the install flow does", true},
                         Case{"by the destructor", false}}) {
        takeQueuedQuit();
        {
            EulaWindow window("Licence", L"Title", nullptr, nullptr);
            window.onAccept = [&window] { DestroyWindow(window.hwnd()); };
            ShowWindow(window.hwnd(), SW_SHOW);
            pumpMessagesFor(20);
            if (c.byAction) {
                clickControl(GetDlgItem(window.hwnd(), acceptRadioId));
                // Next's notification is sent straight away: a message pump
                // here would take the quit message before the check.
                SendMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(nextButtonId, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(window.hwnd(), nextButtonId)));
                EXPECT_FALSE(IsWindow(window.hwnd())) << c.name;
            }
        }
        EXPECT_TRUE(takeQueuedQuit()) << c.name;
    }
}

TEST(EulaWindowBehaviour, AThemeChangeRebuildsTheControls)
{
    struct Case {
        const char* name;
        bool darkBefore;
        bool darkAfter;
        const wchar_t* setting;
        bool rebuilt;
    };
    const Case cases[] = {
        {"light to dark", false, true, L"ImmersiveColorSet", true},
        {"dark to light", true, false, L"ImmersiveColorSet", true},
        {"theme unchanged", false, false, L"ImmersiveColorSet", false},
        {"another setting", false, true, L"Environment", false},
        {"no setting name", false, true, nullptr, false},
    };
    for (const auto& c : cases) {
        AppThemeGuard theme;
        theme.setDark(c.darkBefore);
        ShownWindow shown;
        clickControl(shown.control(acceptRadioId));
        ASSERT_TRUE(shown.nextEnabled()) << c.name;
        const HWND boxBefore = shown.control(licenseBoxId);

        theme.setDark(c.darkAfter);
        SendMessageW(shown.window.hwnd(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(c.setting));
        pumpMessagesFor(50);

        EXPECT_EQ(shown.control(licenseBoxId) != boxBefore, c.rebuilt) << c.name;
        EXPECT_EQ(shown.checked(declineRadioId), c.rebuilt) << c.name;
        EXPECT_EQ(shown.nextEnabled(), !c.rebuilt) << c.name;
        const bool darkShown = c.rebuilt ? c.darkAfter : c.darkBefore;
        EXPECT_EQ(screenPixel(shown.window.hwnd(), 5, 200),
                  darkShown ? RGB(0x2E, 0x2E, 0x2E) : GetSysColor(COLOR_WINDOW))
            << c.name;
    }
}

namespace {

// Messages sent to windows of this thread, as a WH_CALLWNDPROC hook sees them.
std::vector<CWPSTRUCT> sentMessages;

LRESULT CALLBACK recordSentMessage(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) sentMessages.push_back(*reinterpret_cast<const CWPSTRUCT*>(lParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

// The system asks windows to hide focus rectangles while the user works with
// the mouse. Wine keeps no UI state (WM_QUERYUISTATE always answers 0), so
// the test watches the window's answer: a request to show them again.
TEST(EulaWindowBehaviour, KeepsFocusRectanglesVisible)
{
    ShownWindow shown;
    const HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, recordSentMessage, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    struct Case {
        const char* name;
        HWND window;
        WORD action;
        bool answered;
    };
    const Case cases[] = {
        {"window asked to hide", shown.window.hwnd(), UIS_SET, true},
        {"window initialised", shown.window.hwnd(), UIS_INITIALIZE, true},
        {"accept radio asked to hide", shown.control(acceptRadioId), UIS_SET, true},
        {"decline radio asked to hide", shown.control(declineRadioId), UIS_SET, true},
        {"window asked to show", shown.window.hwnd(), UIS_CLEAR, false},
        {"radio asked to show", shown.control(acceptRadioId), UIS_CLEAR, false},
    };
    for (const auto& c : cases) {
        sentMessages.clear();
        SendMessageW(c.window, WM_UPDATEUISTATE, MAKEWPARAM(c.action, UISF_HIDEFOCUS), 0);
        bool askedToShow = false;
        for (const CWPSTRUCT& sent : sentMessages) {
            askedToShow = askedToShow || (sent.hwnd == c.window && sent.message == WM_CHANGEUISTATE &&
                                          sent.wParam == MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS));
        }
        EXPECT_EQ(askedToShow, c.answered) << c.name;
    }
    UnhookWindowsHookEx(hook);
}

// Tab, Space and Enter, in a message loop that passes keys through
// IsDialogMessageW.
TEST(EulaWindowBehaviour, IsUsableWithTheKeyboard)
{
    ShownWindow shown;
    const HWND dialog = shown.window.hwnd();
    SetFocus(shown.control(licenseBoxId));

    // Next is skipped while disabled.
    const int tabOrder[] = {acceptRadioId, declineRadioId, cancelButtonId, licenseBoxId};
    for (const int id : tabOrder) {
        pressKey(VK_TAB, dialog);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), id);
    }
    pressKey(VK_RETURN, dialog);  // Next is disabled: nothing happens
    EXPECT_EQ(shown.accepted + shown.cancelled, 0);

    pressKey(VK_TAB, dialog);
    pressKey(VK_SPACE, dialog);  // selects "I accept", which focuses Next
    EXPECT_TRUE(shown.checked(acceptRadioId));
    EXPECT_EQ(GetFocus(), shown.control(nextButtonId));
    pressKey(VK_TAB, dialog);
    EXPECT_EQ(GetFocus(), shown.control(cancelButtonId));
    pressKey(VK_RETURN, dialog);  // Enter presses the focused Cancel
    EXPECT_EQ(shown.cancelled, 1);
    pressKey(VK_SPACE, dialog);
    EXPECT_EQ(shown.cancelled, 2);
    SetFocus(shown.control(licenseBoxId));
    pressKey(VK_RETURN, dialog);  // and Next from anywhere else
    EXPECT_EQ(shown.accepted, 1);
}

// --- Text and links --------------------------------------------------------

TEST(EulaWindowText, ShowsTheLicenceLineByLine)
{
    std::string longLicence;
    for (int i = 0; i < 2000; ++i) longLicence += "Clause " + std::to_string(i) + " of a long licence agreement.\n";

    struct Case {
        const char* name;
        std::string licence;
        int lines;
        int length;  // UTF-16 code units, CR LF counted as two
    };
    const Case cases[] = {
        {"bare line feeds", "one\ntwo\nthree", 3, 15},
        {"CR LF stays", "one\r\ntwo\r\nthree", 3, 15},
        {"empty lines kept", "one\n\nthree\n", 4, 14},
        {"non-ASCII text", "F\xC3\xBCr Sie\n\xE2\x82\xAC 5", 2, 12},
        {"a licence longer than 32767 characters", longLicence, 2001, 0},
    };
    for (const auto& c : cases) {
        ShownWindow shown(c.licence);
        const HWND box = shown.control(licenseBoxId);
        EXPECT_EQ(SendMessageW(box, EM_GETLINECOUNT, 0, 0), c.lines) << c.name;
        const int expectedLength = c.length ? c.length
                                             : static_cast<int>(c.licence.size()) + 2000;  // a CR per line
        EXPECT_EQ(GetWindowTextLengthW(box), expectedLength) << c.name;
    }
    ShownWindow nonAscii("F\xC3\xBCr Sie\n\xE2\x82\xAC 5");
    EXPECT_EQ(windowText(nonAscii.control(licenseBoxId)), L"F\u00FCr Sie\r\n\u20AC 5");
}

TEST(EulaWindowText, AnEmptyLicenceLeavesTheBoxEmptyAndNextStillWorks)
{
    ShownWindow shown("");
    EXPECT_EQ(GetWindowTextLengthW(shown.control(licenseBoxId)), 0);
    clickControl(shown.control(acceptRadioId));
    clickControl(shown.control(nextButtonId));
    EXPECT_EQ(shown.accepted, 1);
}

namespace {

bool isLink(HWND box, LONG position)
{
    CHARRANGE one{position, position + 1};
    SendMessageW(box, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&one));
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    format.dwMask = CFM_LINK;
    SendMessageW(box, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return (format.dwEffects & CFE_LINK) != 0;
}

// Where a text appears in the rich edit (which keeps one CR per line break).
LONG positionOf(HWND box, const wchar_t* text)
{
    FINDTEXTEXW find{{0, -1}, text, {}};
    return static_cast<LONG>(SendMessageW(box, EM_FINDTEXTEXW, FR_DOWN | FR_MATCHCASE, reinterpret_cast<LPARAM>(&find)));
}

}  // namespace

TEST(EulaWindowText, WebAddressesAreLinksThatOpenWhenClicked)
{
    // The link opens a small batch file that leaves a marker, so no browser
    // is involved.
    TempDir dir;
    const std::filesystem::path marker = dir / "opened.txt";
    writeText(dir / "mark.bat", "@echo off\r\necho opened> \"" + marker.string() + "\"\r\n");
    std::string url = "file:///" + (dir / "mark.bat").generic_string();
    ASSERT_EQ(url.find(' '), std::string::npos) << "a space would end the link";

    ShownWindow shown("1. Terms\nSee https://setup.vexo.example/terms for details.\n\n2. Help\nRun " + url +
                      " to leave a mark.\n");
    const HWND box = shown.control(licenseBoxId);
    const LONG web = positionOf(box, L"https://setup.vexo.example/terms");
    const LONG file = positionOf(box, L"file:///");
    ASSERT_GE(web, 0);
    ASSERT_GE(file, 0);
    EXPECT_TRUE(isLink(box, web + 10));
    EXPECT_TRUE(isLink(box, file + 10));
    EXPECT_FALSE(isLink(box, positionOf(box, L"details")));
    CHARRANGE none{0, 0};
    SendMessageW(box, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none));

    // A click on plain text opens nothing; a click on the link does.
    POINTL point{};
    SendMessageW(box, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&point), positionOf(box, L"leave"));
    SendMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(point.x + 2, point.y + 4));
    SendMessageW(box, WM_LBUTTONUP, 0, MAKELPARAM(point.x + 2, point.y + 4));
    SendMessageW(box, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&point), file + 10);
    SendMessageW(box, WM_MOUSEMOVE, 0, MAKELPARAM(point.x + 2, point.y + 4));
    pumpMessagesFor(500);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "opened before the click";

    SendMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(point.x + 2, point.y + 4));
    SendMessageW(box, WM_LBUTTONUP, 0, MAKELPARAM(point.x + 2, point.y + 4));
    EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(marker); }, 10000));
}

// Without Msftedit.dll (disabled for this program through Wine's per-program
// DLL overrides, read at process start) the licence is shown in a plain read-only edit control.
TEST(EulaWindowText, UsesAPlainEditWithoutTheRichEditLibrary)
{
    const std::wstring overrides =
        L"Software\\Wine\\AppDefaults\\" + thisProgramPath().filename().wstring() + L"\\DllOverrides";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, overrides.c_str(), L"msftedit", REG_SZ, L"", sizeof(wchar_t)),
              ERROR_SUCCESS);
    EXPECT_EQ(runChildTests(L"EulaWindowWithoutRichEdit.*"), 0);
    RegDeleteTreeW(HKEY_CURRENT_USER, overrides.c_str());
}

TEST(EulaWindowWithoutRichEdit, ShowsThePlainEditLineByLine)
{
    if (!isChildRun()) GTEST_SKIP() << "runs in a child process started by UsesAPlainEditWithoutTheRichEditLibrary";
    ShownWindow shown("one\ntwo\r\nthree https://setup.vexo.example/terms\n");
    const HWND box = shown.control(licenseBoxId);
    EXPECT_FALSE(shown.window.richEditAvailable());
    EXPECT_EQ(className(box), L"EDIT");
    const LONG_PTR style = GetWindowLongPtrW(box, GWL_STYLE);
    const LONG_PTR plainEditStyle = WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | ES_WANTRETURN;
    EXPECT_EQ(style & plainEditStyle, plainEditStyle);
    EXPECT_EQ(style & WS_TABSTOP, 0);
    EXPECT_EQ(windowText(box), L"one\r\ntwo\r\nthree https://setup.vexo.example/terms\r\n");
    EXPECT_EQ(SendMessageW(box, EM_GETLINECOUNT, 0, 0), 4);
    // Accepting works as with the rich edit.
    clickControl(shown.control(acceptRadioId));
    clickControl(shown.control(nextButtonId));
    EXPECT_EQ(shown.accepted, 1);
}
