#include "ui/eula_window_win.h"

#include <commctrl.h>
#include <dwmapi.h>
#include <richedit.h>
#include <shellapi.h>
#include <uxtheme.h>

#include <stdexcept>
#include <utility>

#include "common/dpi.h"
#include "common/strings_win.h"
#include "ui/eula_layout.h"
#include "ui/line_endings.h"
#include "ui/theme_win.h"
#include "ui/window_placement_win.h"

namespace {

EulaWindow* activeEulaWindow = nullptr;

const wchar_t* const windowClassName = L"EulaWindowClass";

enum ControlId : int {
    licenseBoxId = 1001,
    acceptRadioId = 1002,
    declineRadioId = 1003,
    nextButtonId = 1004,
    cancelButtonId = 1005,
    iconControlId = 1006,
};

// Bits of a flat button's GWLP_USERDATA.
constexpr LONG_PTR hoverBit = 1;
constexpr LONG_PTR pressedBit = 2;

// Not in every SDK's dwmapi.h.
constexpr DWORD immersiveDarkModeAttribute = 20;

constexpr COLORREF white = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF black = RGB(0, 0, 0);

using PenHandle = UniqueHandle<GdiObjectTraits<HPEN>>;
using BitmapHandle = UniqueHandle<GdiObjectTraits<HBITMAP>>;

struct MemoryDcTraits {
    using Handle = HDC;
    static Handle invalid() { return nullptr; }
    static bool isValid(Handle h) { return h != nullptr; }
    static void close(Handle h) { DeleteDC(h); }
};
using MemoryDc = UniqueHandle<MemoryDcTraits>;

// A device context borrowed from a window (or the screen) with GetDC.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDc()
    {
        if (dc_) ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// Puts an object into a device context for the lifetime of a scope.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~Selection() { SelectObject(dc_, previous_); }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

int screenDpi()
{
    WindowDc screen(nullptr);
    return screen.get() ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
}

FontHandle createSegoeUiFont(int points, int weight, int dpi)
{
    return FontHandle(CreateFontW(fontHeightForDpi(points, dpi), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                  DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI"));
}

HWND createControl(HWND parent, DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style,
                   const ControlRect& rect, int id)
{
    return CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, rect.x, rect.y, rect.width,
                           rect.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
}

// Runs a copy of an action, so that an action which replaces itself (or
// destroys the window and its owner) does not pull the callable from under
// its own feet.
void runAction(const std::function<void()>& action)
{
    if (!action) return;
    const std::function<void()> copy = action;
    copy();
}

struct FlatButtonColors {
    COLORREF fill;
    COLORREF border;
    COLORREF text;
};

// The enabled Next button is the accent-coloured call to action; Cancel and
// a disabled Next are grey in the window's theme. Pressed wins over hover.
FlatButtonColors flatButtonColors(bool accent, bool enabled, bool dark, LONG_PTR state)
{
    const bool pressed = (state & pressedBit) != 0;
    const bool hover = (state & hoverBit) != 0;
    if (accent) {
        const COLORREF fill = pressed ? RGB(190, 110, 16) : hover ? RGB(224, 138, 28) : accentColor;
        return {fill, fill, white};
    }
    if (dark) {
        const COLORREF text = enabled ? white : RGB(0x60, 0x60, 0x60);
        if (pressed) return {RGB(0x40, 0x40, 0x40), RGB(0x60, 0x60, 0x60), text};
        if (hover) return {RGB(0x4A, 0x4A, 0x4A), RGB(0x60, 0x60, 0x60), text};
        return {RGB(0x3D, 0x3D, 0x3D), RGB(0x55, 0x55, 0x55), text};
    }
    const COLORREF text = enabled ? black : RGB(0xA0, 0xA0, 0xA0);
    if (pressed) return {RGB(0xC0, 0xC0, 0xC0), RGB(0xA0, 0xA0, 0xA0), text};
    if (hover) return {RGB(0xD0, 0xD0, 0xD0), RGB(0xA0, 0xA0, 0xA0), text};
    return {RGB(0xE1, 0xE1, 0xE1), RGB(0xAD, 0xAD, 0xAD), text};
}

// Paints a flat button off screen and copies it to `target` in one step, so
// hovering does not flicker.
void paintFlatButton(HWND button, HDC target, HBRUSH background, bool dark)
{
    RECT client{};
    GetClientRect(button, &client);
    const int width = client.right;
    const int height = client.bottom;
    if (width <= 0 || height <= 0) return;

    MemoryDc memory(CreateCompatibleDC(target));
    BitmapHandle bitmap(CreateCompatibleBitmap(target, width, height));
    if (!memory || !bitmap) return;
    Selection bitmapSelection(memory.get(), bitmap.get());
    FillRect(memory.get(), &client, background);

    const bool enabled = IsWindowEnabled(button) != FALSE;
    const bool accent = GetDlgCtrlID(button) == nextButtonId && enabled;
    const FlatButtonColors colors =
        flatButtonColors(accent, enabled, dark, GetWindowLongPtrW(button, GWLP_USERDATA));
    {
        BrushHandle fill(CreateSolidBrush(colors.fill));
        PenHandle border(CreatePen(PS_SOLID, 1, colors.border));
        Selection fillSelection(memory.get(), fill.get());
        Selection borderSelection(memory.get(), border.get());
        RoundRect(memory.get(), 0, 0, width, height, 4, 4);
    }

    wchar_t text[256] = {};
    GetWindowTextW(button, text, 256);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
    Selection fontSelection(memory.get(), font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(memory.get(), TRANSPARENT);
    SetTextColor(memory.get(), colors.text);
    DrawTextW(memory.get(), text, -1, &client, DT_SINGLELINE | DT_CENTER | DT_VCENTER);

    // Owner-drawn buttons get no focus rectangle from the system; without
    // one a keyboard user cannot see which button Space would press. It is
    // drawn in the text colour rather than by DrawFocusRect, whose XOR
    // pattern some systems draw invisibly.
    if (GetFocus() == button) {
        LOGBRUSH dots{BS_SOLID, colors.text, 0};
        PenHandle focusPen(ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &dots, 0, nullptr));
        Selection penSelection(memory.get(), focusPen.get());
        Selection brushSelection(memory.get(), GetStockObject(NULL_BRUSH));
        Rectangle(memory.get(), 3, 3, width - 3, height - 3);
    }

    BitBlt(target, 0, 0, width, height, memory.get(), 0, 0, SRCCOPY);
}

// A request to hide focus rectangles is answered with a request to show
// them. Requests to show them go on to the default handling, which is what
// records the visible state; swallowing those too would leave a window whose
// cues start hidden asking for the same change over and over.
bool hidesFocusCues(WPARAM wParam)
{
    return LOWORD(wParam) != UIS_CLEAR && (HIWORD(wParam) & UISF_HIDEFOCUS) != 0;
}

}  // namespace

EulaWindow::EulaWindow(std::string licenseText, std::wstring title, std::function<void()> acceptAction,
                       std::function<void()> cancelAction)
    : onAccept(std::move(acceptAction)),
      onCancel(std::move(cancelAction)),
      title_(std::move(title)),
      licenseText_(std::move(licenseText))
{
    activeEulaWindow = this;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    darkMode_ = isDarkModeEnabled();
    dpi_ = screenDpi();

    loadIcon();
    registerWindowClass();
    createTopLevelWindow();
    createFonts();
    rebuildChildren();
}

EulaWindow::~EulaWindow()
{
    // The controls go with the window; only then may their fonts, the class
    // and its icon go.
    window_.reset();
    if (classRegistered_) UnregisterClassW(windowClassName, GetModuleHandleW(nullptr));
    if (activeEulaWindow == this) activeEulaWindow = nullptr;
}

void EulaWindow::loadIcon()
{
    const HINSTANCE executable = GetModuleHandleW(nullptr);
    for (const int resourceId : {1, 101}) {
        const HANDLE icon = LoadImageW(executable, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR);
        if (icon) {
            ownedIcon_.reset(static_cast<HICON>(icon));
            iconImage_ = ownedIcon_.get();
            return;
        }
    }
    iconImage_ = LoadIconW(nullptr, IDI_APPLICATION);
}

void EulaWindow::registerWindowClass()
{
    BrushHandle classBackground(darkMode_ ? CreateSolidBrush(darkBackgroundColor) : nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = iconImage_;
    windowClass.hIconSm = iconImage_;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground =
        classBackground ? classBackground.get() : reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = windowClassName;
    // A class left registered by someone else is used as it is; ours is
    // unregistered with the window, which also frees its brush.
    classRegistered_ = RegisterClassExW(&windowClass) != 0;
    if (classRegistered_) classBackground.release();
}

void EulaWindow::createTopLevelWindow()
{
    createBackgroundBrush();

    const DWORD style = WS_CAPTION | WS_SYSMENU;
    RECT outer{0, 0, scaleForDpi(550, dpi_), scaleForDpi(450, dpi_)};
    AdjustWindowRect(&outer, style, FALSE);
    const RECT bounds = centredInWorkArea(outer.right - outer.left, outer.bottom - outer.top);

    window_.reset(CreateWindowExW(WS_EX_DLGMODALFRAME, windowClassName, title_.c_str(), style, bounds.left, bounds.top,
                                  bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr));
    if (!window_) {
        // The destructor will not run: leave nothing behind that points here.
        if (classRegistered_) UnregisterClassW(windowClassName, GetModuleHandleW(nullptr));
        classRegistered_ = false;
        activeEulaWindow = nullptr;
        throw std::runtime_error("Failed to create EULA window");
    }
}

void EulaWindow::createBackgroundBrush()
{
    darkBrush_.reset(darkMode_ ? CreateSolidBrush(darkBackgroundColor) : nullptr);
}

HBRUSH EulaWindow::backgroundBrush() const
{
    return darkMode_ ? darkBrush_.get() : GetSysColorBrush(COLOR_WINDOW);
}

void EulaWindow::applyTitleBarTheme()
{
    // Set in both directions, so that the title bar follows a switch back
    // to the light theme as well.
    const BOOL dark = darkMode_ ? TRUE : FALSE;
    DwmSetWindowAttribute(window_.get(), immersiveDarkModeAttribute, &dark, sizeof(dark));
}

void EulaWindow::createFonts()
{
    bodyFont_ = createSegoeUiFont(9, FW_NORMAL, dpi_);
    titleFont_ = createSegoeUiFont(12, FW_BOLD, dpi_);
}

void EulaWindow::rebuildChildren()
{
    removeSubclasses();
    destroyChildren();
    createChildren();
    RedrawWindow(window_.get(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void EulaWindow::createChildren()
{
    const HWND parent = window_.get();
    RECT client{};
    GetClientRect(parent, &client);
    const EulaLayout layout = eulaLayout(client.right, client.bottom, dpi_);

    iconControl_ = createControl(parent, 0, L"Static", L"", SS_ICON | SS_CENTERIMAGE, layout.icon, iconControlId);
    SendMessageW(iconControl_, STM_SETICON, reinterpret_cast<WPARAM>(iconImage_), 0);
    headingLabel_ = createControl(parent, 0, L"Static", L"License Agreement", 0, layout.heading, 0);
    explanationLabel_ = createControl(
        parent, 0, L"Static",
        L"You must accept the terms of this agreement before continuing with the installation.", 0,
        layout.explanation, 0);

    // From System32 only, never from the folder setup.exe sits in.
    if (!richEditLibrary_) {
        richEditLibrary_.reset(LoadLibraryExW(L"Msftedit.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    }
    richEditAvailable_ = static_cast<bool>(richEditLibrary_);
    if (richEditAvailable_) {
        licenseBox_ = createControl(parent, WS_EX_CLIENTEDGE, MSFTEDIT_CLASS, L"",
                                    WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY,
                                    layout.licenseBox, licenseBoxId);
    } else {
        licenseBox_ = createControl(parent, WS_EX_CLIENTEDGE, L"Edit", L"",
                                    WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | ES_WANTRETURN,
                                    layout.licenseBox, licenseBoxId);
    }
    setUpLicenseBox();

    acceptRadio_ = createControl(parent, 0, L"Button", L"I accept the agreement",
                                 BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, layout.acceptRadio, acceptRadioId);
    declineRadio_ = createControl(parent, 0, L"Button", L"I do not accept the agreement",
                                  BS_AUTORADIOBUTTON | WS_TABSTOP, layout.declineRadio, declineRadioId);
    SendMessageW(declineRadio_, BM_SETCHECK, BST_CHECKED, 0);
    // Next before Cancel, so that Tab moves through the buttons left to right.
    nextButton_ = createControl(parent, 0, L"Button", L"Next", BS_OWNERDRAW | WS_TABSTOP | WS_DISABLED,
                                layout.nextButton, nextButtonId);
    cancelButton_ = createControl(parent, 0, L"Button", L"Cancel", BS_OWNERDRAW | WS_TABSTOP, layout.cancelButton,
                                  cancelButtonId);

    for (const HWND radio : {acceptRadio_, declineRadio_}) SetWindowSubclass(radio, keepFocusCues, 0, 0);
    for (const HWND button : {nextButton_, cancelButton_}) SetWindowSubclass(button, drawFlatButton, 0, 0);

    if (darkMode_) {
        // Themed radios draw their text in the theme's colour; unthemed ones
        // take the window's colours from WM_CTLCOLORSTATIC.
        for (const HWND radio : {acceptRadio_, declineRadio_}) {
            SetWindowTheme(radio, L"", L"");
            InvalidateRect(radio, nullptr, TRUE);
        }
    }

    SendMessageW(headingLabel_, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_.get()), TRUE);
    for (const HWND control : {explanationLabel_, licenseBox_, acceptRadio_, declineRadio_, nextButton_, cancelButton_}) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(bodyFont_.get()), TRUE);
    }

    applyTitleBarTheme();
    InvalidateRect(parent, nullptr, TRUE);
}

void EulaWindow::setUpLicenseBox()
{
    if (richEditAvailable_) {
        // The licence reads as a white page with black text in both themes.
        SendMessageW(licenseBox_, EM_SETBKGNDCOLOR, 0, white);
        CHARFORMAT2W format{};
        format.cbSize = sizeof(format);
        format.dwMask = CFM_COLOR;
        format.crTextColor = black;
        SendMessageW(licenseBox_, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
        SendMessageW(licenseBox_, EM_AUTOURLDETECT, AURL_ENABLEURL, 0);
        const LRESULT events = SendMessageW(licenseBox_, EM_GETEVENTMASK, 0, 0);
        SendMessageW(licenseBox_, EM_SETEVENTMASK, 0, events | ENM_LINK);
    }
    if (!licenseText_.empty()) {
        SetWindowTextW(licenseBox_, toWide(withCrLfLineEnds(licenseText_)).c_str());
    }
}

void EulaWindow::removeSubclasses()
{
    for (const HWND radio : {acceptRadio_, declineRadio_}) {
        if (radio) RemoveWindowSubclass(radio, keepFocusCues, 0);
    }
    for (const HWND button : {nextButton_, cancelButton_}) {
        if (button) RemoveWindowSubclass(button, drawFlatButton, 0);
    }
}

void EulaWindow::destroyChildren()
{
    for (HWND* control : {&iconControl_, &headingLabel_, &explanationLabel_, &licenseBox_, &acceptRadio_,
                          &declineRadio_, &nextButton_, &cancelButton_}) {
        if (*control) DestroyWindow(*control);
        *control = nullptr;
    }
}

void EulaWindow::forgetWindow()
{
    // The system destroys the children with the window.
    window_.release();
    for (HWND* control : {&iconControl_, &headingLabel_, &explanationLabel_, &licenseBox_, &acceptRadio_,
                          &declineRadio_, &nextButton_, &cancelButton_}) {
        *control = nullptr;
    }
}

void EulaWindow::onSettingChange(LPARAM lParam)
{
    const auto* setting = reinterpret_cast<const wchar_t*>(lParam);
    if (!setting || wcscmp(setting, L"ImmersiveColorSet") != 0) return;
    const bool dark = isDarkModeEnabled();
    if (dark == darkMode_) return;
    darkMode_ = dark;
    createBackgroundBrush();
    rebuildChildren();
}

void EulaWindow::onDpiChanged(WPARAM wParam, const RECT& suggested)
{
    dpi_ = HIWORD(wParam);
    SetWindowPos(window_.get(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Text is scaled with the layout. The old fonts stay alive until the
    // controls that use them are gone.
    const FontHandle oldBodyFont = std::move(bodyFont_);
    const FontHandle oldTitleFont = std::move(titleFont_);
    createFonts();
    rebuildChildren();
}

void EulaWindow::onCommand(WORD controlId)
{
    switch (controlId) {
    case acceptRadioId:
        EnableWindow(nextButton_, TRUE);
        SetFocus(nextButton_);
        break;
    case declineRadioId:
        EnableWindow(nextButton_, FALSE);
        break;
    case nextButtonId:
        runAction(onAccept);
        break;
    case cancelButtonId:
        runAction(onCancel);
        break;
    default:
        break;
    }
}

void EulaWindow::openLink(const ENLINK& link)
{
    const LONG length = link.chrg.cpMax - link.chrg.cpMin;
    if (length <= 0) return;
    std::wstring url(static_cast<size_t>(length) + 1, L'\0');
    TEXTRANGEW range{link.chrg, url.data()};
    const LRESULT copied = SendMessageW(link.nmhdr.hwndFrom, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
    url.resize(static_cast<size_t>(copied));
    if (url.empty()) return;
    ShellExecuteW(window_.get(), L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void EulaWindow::moveFocus(WPARAM wParam, LPARAM lParam)
{
    const HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                       : GetNextDlgTabItem(window_.get(), GetFocus(), wParam != 0);
    if (target) SetFocus(target);
}

int EulaWindow::defaultButtonId() const
{
    // Enter presses the focused flat button, and Next from anywhere else
    // (nothing happens while Next is disabled).
    return GetFocus() == cancelButton_ ? cancelButtonId : nextButtonId;
}

LRESULT EulaWindow::controlColors(UINT message, HDC dc, HWND control)
{
    const bool radio = control == acceptRadio_ || control == declineRadio_;
    const bool textOnBackground = message == WM_CTLCOLORSTATIC ? control != licenseBox_ : radio;
    if (textOnBackground) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, darkMode_ ? darkTextColor : GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, darkMode_ ? darkBackgroundColor : GetSysColor(COLOR_WINDOW));
        if (message == WM_CTLCOLORBTN) return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        return reinterpret_cast<LRESULT>(backgroundBrush());
    }
    if (message == WM_CTLCOLORBTN && darkMode_) {
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(backgroundBrush());
    }
    return DefWindowProcW(window_.get(), message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
}

LRESULT CALLBACK EulaWindow::windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    EulaWindow* const self = activeEulaWindow;
    if (!self) {
        // Without its object the window can be neither closed nor rescaled.
        if (message == WM_CLOSE || message == WM_DPICHANGED) return 0;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    switch (message) {
    case WM_DESTROY:
        self->removeSubclasses();
        PostQuitMessage(0);
        break;
    case WM_NCDESTROY:
        self->forgetWindow();
        break;
    case WM_CLOSE:
        // The close box and Alt+F4 ask the same question as Cancel; the
        // caller's action decides whether the window goes.
        runAction(self->onCancel);
        return 0;
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(hwnd, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, self->backgroundBrush());
        return 1;
    }
    case WM_SETTINGCHANGE:
        self->onSettingChange(lParam);
        break;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == licenseBoxId && header->code == EN_LINK) {
            const auto* link = reinterpret_cast<const ENLINK*>(lParam);
            if (link->msg == WM_LBUTTONUP) {
                self->openLink(*link);
                return 0;
            }
        }
        break;
    }
    case WM_COMMAND:
        // The action may destroy the window and even this object: nothing
        // of `self` is used afterwards.
        if (HIWORD(wParam) == BN_CLICKED) self->onCommand(LOWORD(wParam));
        break;
    case WM_UPDATEUISTATE:
        if (!hidesFocusCues(wParam)) break;
        SendMessageW(hwnd, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
        return 0;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        return self->controlColors(message, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_NEXTDLGCTL:
        self->moveFocus(wParam, lParam);
        return 0;
    case DM_GETDEFID:
        return MAKELRESULT(self->defaultButtonId(), DC_HASDEFID);
    case WM_DPICHANGED:
        self->onDpiChanged(wParam, *reinterpret_cast<const RECT*>(lParam));
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK EulaWindow::keepFocusCues(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                           DWORD_PTR)
{
    if (message == WM_UPDATEUISTATE && hidesFocusCues(wParam)) {
        SendMessageW(hwnd, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
        return 0;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK EulaWindow::drawFlatButton(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                            DWORD_PTR)
{
    LONG_PTR state = GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    switch (message) {
    case WM_MOUSEMOVE: {
        TRACKMOUSEEVENT tracking{sizeof(tracking), TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&tracking);
        state |= hoverBit;
        break;
    }
    case WM_LBUTTONDOWN:
        state |= pressedBit;
        break;
    case WM_LBUTTONUP:
        state &= ~pressedBit;
        break;
    case WM_MOUSELEAVE:
        state &= ~hoverBit;
        break;
    case WM_ENABLE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        break;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(hwnd, &paint);
        const EulaWindow* const self = activeEulaWindow;
        paintFlatButton(hwnd, dc, self ? self->backgroundBrush() : GetSysColorBrush(COLOR_BTNFACE),
                        self && self->darkMode_);
        EndPaint(hwnd, &paint);
        return 0;
    }
    default:
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, state);
    InvalidateRect(hwnd, nullptr, FALSE);
    return DefSubclassProc(hwnd, message, wParam, lParam);
}
