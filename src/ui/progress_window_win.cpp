/*
 * Builds and runs the progress window: a captioned, topmost tool window with a status label and a
 * progress bar, sized for the DPI and for the widest status line of the run's language. The
 * constructor sets the process-wide pointer before it creates the window, so that messages sent
 * during creation already reach handleMessage. rebuildChildren recreates both controls from the
 * current client size, dpi and theme, and construction, theme changes and DPI changes all end in
 * it. WM_NCDESTROY releases the handle instead of destroying it, and nulls the child handles, so
 * that later setText and setProgress calls do nothing.
 */
#include "ui/progress_window_win.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/dpi.h"
#include "common/strings_win.h"
#include "text/display_language.h"
#include "ui/fonts_win.h"
#include "ui/window_class_win.h"
#include "ui/window_placement_win.h"

namespace {

const wchar_t* const windowClassName = L"ProgressWindowClass";
// CreateWindowExW and AdjustWindowRectEx get the same style pair, so the client area comes out at
// the size asked for.
constexpr DWORD windowStyle = WS_POPUP | WS_CAPTION;
constexpr DWORD windowExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

// Pixel sizes at 96 DPI, passed through scaleForDpi before use.
constexpr int clientWidth96 = 450;
constexpr int clientHeight96 = 140;
constexpr int margin96 = 20;
constexpr int labelHeight96 = 30;
constexpr int barHeight96 = 24;
constexpr int fontPoints = 9;

// Used only in dark mode, as the bar's track colour behind the accent-coloured fill.
constexpr COLORREF darkBarBackgroundColor = RGB(0x38, 0x38, 0x38);
// The interval between marquee animation steps, passed to PBM_SETMARQUEE.
constexpr UINT marqueeStepMs = 30;

// The live window, the only way its window procedure finds it.
ProgressWindow* activeProgressWindow = nullptr;

// WM_CLOSE is checked before the object, so even a live window never sees it. With no object
// registered, only WM_DPICHANGED is handled here: the window is moved to the suggested rectangle.
LRESULT CALLBACK progressWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only the owner may close the window: Alt+F4 and the system menu end here.
    if (message == WM_CLOSE) return 0;
    if (activeProgressWindow) return activeProgressWindow->handleMessage(hwnd, message, wParam, lParam);
    if (message == WM_DPICHANGED) {
        moveToSuggestedRect(hwnd, *reinterpret_cast<const RECT*>(lParam));
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The constructor calls this twice, once on each side of setting DPI awareness.
void initCommonControls(DWORD classes)
{
    INITCOMMONCONTROLSEX init{sizeof(init), classes};
    InitCommonControlsEx(&init);
}

// The width of the widest line the window may show in the run's language.
int widestStatusLine(HFONT font)
{
    // Measures on the screen DC with the window's font selected. A missing DC or font gives 0,
    // which leaves the designed width in force.
    const WindowDc screen(nullptr);
    if (!screen.get() || !font) return 0;
    const GdiSelection selection(screen.get(), font);
    int widest = 0;
    for (const std::string& line : progressWindowTexts(texts())) {
        const std::wstring text = toWide(line);
        SIZE size{};
        // A line whose extent cannot be measured is skipped and does not count towards the width.
        if (GetTextExtentPoint32W(screen.get(), text.c_str(), static_cast<int>(text.size()), &size))
            widest = std::max(widest, static_cast<int>(size.cx));
    }
    return widest;
}

RECT centredWindowRect(int clientWidth, int clientHeight)
{
    // The tool-window style has a smaller caption than a normal window; left
    // out, the client area would come out a few pixels taller than designed.
    RECT outer{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&outer, windowStyle, FALSE, windowExStyle);
    return centredInWorkArea(outer.right - outer.left, outer.bottom - outer.top);
}

}  // namespace

ProgressWindow::ProgressWindow(const std::wstring& title, bool marquee) : title(title), marquee(marquee)
{
    activeProgressWindow = this;
    initCommonControls(ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS);
    // Set before screenDpi is read and before any window is created.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    initCommonControls(ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES |
                       ICC_TAB_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS | ICC_HOTKEY_CLASS |
                       ICC_ANIMATE_CLASS);
    darkMode = isDarkModeEnabled();
    dpi = screenDpi();
    // The brush follows the theme before the window exists, because the window's first
    // WM_ERASEBKGND already paints with it.
    background.follow(darkMode);
    // A class registered by an earlier window keeps its first background; the
    // window paints its own background anyway.
    registerThemedWindowClass(windowClassName, progressWindowProc, LoadIconW(nullptr, IDI_APPLICATION), darkMode);

    font = createSegoeUiFont(fontPoints, FW_NORMAL, dpi);
    // Wide enough for every line of the run's language, never narrower than
    // designed.
    const int clientWidth =
        std::max(scaleForDpi(clientWidth96, dpi), widestStatusLine(font.get()) + 2 * scaleForDpi(margin96, dpi));
    const RECT bounds = centredWindowRect(clientWidth, scaleForDpi(clientHeight96, dpi));
    window.reset(CreateWindowExW(windowExStyle, windowClassName, this->title.c_str(), windowStyle, bounds.left,
                                 bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr));
    // A constructor that throws gets no destructor call, so the pointer is cleared here. The font
    // member is still freed by its own destructor.
    if (!window) {
        activeProgressWindow = nullptr;
        throw std::runtime_error("Failed to create progress window");
    }

    applyTitleBarTheme(window.get(), darkMode);
    // Greys Close in the system menu, matching WM_CLOSE being swallowed in the window procedure.
    EnableMenuItem(GetSystemMenu(window.get(), FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    // The children come last, because they are laid out in the client rectangle of the window that
    // now exists.
    rebuildChildren();
}

ProgressWindow::~ProgressWindow()
{
    // The window goes before the font and brush its controls still use.
    window.reset();
    // A newer window may have taken over the pointer; leave it to that one.
    if (activeProgressWindow == this) activeProgressWindow = nullptr;
}

void ProgressWindow::setText(const std::wstring& text)
{
    // After WM_NCDESTROY the label handle is null, so the call does nothing.
    if (!statusLabel) return;
    SetWindowTextW(statusLabel, text.c_str());
    // TRUE erases the label's background before the new text is drawn, and UpdateWindow asks for a
    // paint right away instead of waiting for a queued WM_PAINT.
    InvalidateRect(statusLabel, nullptr, TRUE);
    UpdateWindow(window.get());
}

void ProgressWindow::setProgress(int percent)
{
    // In marquee mode the bar animates by itself, so positions are dropped. The range is the 0 to
    // 100 set in rebuildChildren.
    if (!progressBar || marquee) return;
    SendMessageW(progressBar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    UpdateWindow(window.get());
}

void ProgressWindow::rebuildChildren()
{
    // The old controls are destroyed first, so theme and DPI changes can rerun this without
    // duplicates. The new label starts with the initializing text.
    if (statusLabel) DestroyWindow(statusLabel);
    if (progressBar) DestroyWindow(progressBar);

    RECT client{};
    GetClientRect(window.get(), &client);
    const int width = client.right - client.left;
    const int margin = scaleForDpi(margin96, dpi);
    const int labelHeight = scaleForDpi(labelHeight96, dpi);
    const int barHeight = scaleForDpi(barHeight96, dpi);
    HINSTANCE instance = GetModuleHandleW(nullptr);

    // Both controls span the client width, less one margin on each side.
    statusLabel = CreateWindowExW(0, L"Static", toWide(texts().initializing).c_str(), WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE, margin,
                                  margin, width - 2 * margin, labelHeight, window.get(), nullptr, instance, nullptr);
    // At the 96-DPI sizes the bar's top is 30 + 20 + 10 = 60 and its bottom is 84, inside the
    // 140-pixel client.
    progressBar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | PBS_SMOOTH, margin,
                                  labelHeight + margin + margin / 2, width - 2 * margin, barHeight, window.get(),
                                  nullptr, instance, nullptr);
    // Without a font, the controls keep the font they were created with.
    if (font) {
        SendMessageW(statusLabel, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
        SendMessageW(progressBar, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    }
    SendMessageW(progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    // Colours are set only in dark mode, so light mode keeps the bar's default colours.
    if (darkMode) {
        SendMessageW(progressBar, PBM_SETBKCOLOR, 0, darkBarBackgroundColor);
        SendMessageW(progressBar, PBM_SETBARCOLOR, 0, accentColor);
    }
    if (marquee) {
        // PBS_MARQUEE is added after creation, and the animation is then started with
        // marqueeStepMs between steps.
        SetWindowLongPtrW(progressBar, GWL_STYLE, GetWindowLongPtrW(progressBar, GWL_STYLE) | PBS_MARQUEE);
        SendMessageW(progressBar, PBM_SETMARQUEE, TRUE, marqueeStepMs);
    }
    if (darkMode) SetWindowTheme(progressBar, L"DarkMode_Explorer", nullptr);
}

void ProgressWindow::refreshTheme()
{
    // The brush is replaced before the children are rebuilt and before the repaint, so both erase
    // with the new colour.
    background.follow(darkMode);
    applyTitleBarTheme(window.get(), darkMode);
    rebuildChildren();
    InvalidateRect(window.get(), nullptr, TRUE);
    // Invalidates and erases every child as well, so no control keeps pixels from the old theme.
    RedrawWindow(window.get(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

LRESULT ProgressWindow::handleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        // Destroying the window ends the owning thread's message loop.
        PostQuitMessage(0);
        break;
    // The handle is released rather than reset, because the window is already being destroyed and
    // must not be destroyed twice through WindowHandle.
    case WM_NCDESTROY:
        // The system destroys the children with the window.
        window.release();
        statusLabel = nullptr;
        progressBar = nullptr;
        break;
    case WM_ERASEBKGND:
        background.paint(hwnd, reinterpret_cast<HDC>(wParam));
        return 1;
    case WM_SETTINGCHANGE:
        // Only an ImmersiveColorSet broadcast that actually changes the theme triggers a rebuild,
        // while WM_THEMECHANGED below always rebuilds.
        if (isThemeSettingChange(lParam)) {
            const bool dark = isDarkModeEnabled();
            if (dark != darkMode) {
                darkMode = dark;
                refreshTheme();
            }
        }
        break;
    case WM_THEMECHANGED:
        darkMode = isDarkModeEnabled();
        refreshTheme();
        break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
        // In light mode these fall through to default handling. In dark mode each gets dark text
        // and the dark brush.
        if (!darkMode) break;
        SetTextColor(reinterpret_cast<HDC>(wParam), darkTextColor);
        SetBkColor(reinterpret_cast<HDC>(wParam), darkBackgroundColor);
        return reinterpret_cast<LRESULT>(background.get());
    case WM_CTLCOLORSTATIC:
        // Only the status label is coloured here; any other static gets default handling.
        if (reinterpret_cast<HWND>(lParam) != statusLabel) break;
        setTextOnBackgroundColors(reinterpret_cast<HDC>(wParam), darkMode);
        return reinterpret_cast<LRESULT>(background.get());
    case WM_DPICHANGED:
        // The new DPI is the high word of wParam, and the children are rebuilt at it after the
        // window moves.
        dpi = HIWORD(wParam);
        moveToSuggestedRect(hwnd, *reinterpret_cast<const RECT*>(lParam));
        rebuildChildren();
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
