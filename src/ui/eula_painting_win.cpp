// How the licence window looks in the light and the dark theme: the colours
// of text on its background, and the flat Next and Cancel buttons, which it
// paints itself.
#include "ui/eula_window_win.h"

#include <commctrl.h>

#include "common/dpi.h"
#include "ui/eula_control_ids.h"
#include "ui/message_box_win.h"

namespace {

// Bits of a flat button's GWLP_USERDATA.
constexpr LONG_PTR hoverBit = 1;
constexpr LONG_PTR pressedBit = 2;

constexpr COLORREF white = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF black = RGB(0, 0, 0);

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
    GdiSelection bitmapSelection(memory.get(), bitmap.get());
    FillRect(memory.get(), &client, background);

    const bool enabled = IsWindowEnabled(button) != FALSE;
    const bool accent = GetDlgCtrlID(button) == nextButtonId && enabled;
    const FlatButtonColors colors =
        flatButtonColors(accent, enabled, dark, GetWindowLongPtrW(button, GWLP_USERDATA));
    {
        BrushHandle fill(CreateSolidBrush(colors.fill));
        PenHandle border(CreatePen(PS_SOLID, 1, colors.border));
        GdiSelection fillSelection(memory.get(), fill.get());
        GdiSelection borderSelection(memory.get(), border.get());
        RoundRect(memory.get(), 0, 0, width, height, 4, 4);
    }

    wchar_t text[256] = {};
    GetWindowTextW(button, text, 256);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
    GdiSelection fontSelection(memory.get(), font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(memory.get(), TRANSPARENT);
    SetTextColor(memory.get(), colors.text);
    const UINT readingOrder = windowsMirrored() ? DT_RTLREADING : 0;
    DrawTextW(memory.get(), text, -1, &client, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX | readingOrder);

    // Owner-drawn buttons get no focus rectangle from the system; without
    // one a keyboard user cannot see which button Space would press. It is
    // drawn in the text colour rather than by DrawFocusRect, whose XOR
    // pattern some systems draw invisibly.
    if (GetFocus() == button) {
        LOGBRUSH dots{BS_SOLID, colors.text, 0};
        PenHandle focusPen(ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &dots, 0, nullptr));
        GdiSelection penSelection(memory.get(), focusPen.get());
        GdiSelection brushSelection(memory.get(), GetStockObject(NULL_BRUSH));
        Rectangle(memory.get(), 3, 3, width - 3, height - 3);
    }

    // Copied as drawn: into a mirrored window the copy would otherwise be
    // mirrored, its text back to front.
    BitBlt(target, 0, 0, width, height, memory.get(), 0, 0, SRCCOPY | NOMIRRORBITMAP);
}

}  // namespace

LRESULT EulaWindow::controlColors(UINT message, HDC dc, HWND control)
{
    const bool radio = control == acceptRadio_ || control == declineRadio_;
    const bool textOnBackground = message == WM_CTLCOLORSTATIC ? control != licenseBox_ : radio;
    if (textOnBackground) {
        setTextOnBackgroundColors(dc, darkMode_);
        if (message == WM_CTLCOLORBTN) return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        return reinterpret_cast<LRESULT>(background_.get());
    }
    if (message == WM_CTLCOLORBTN && darkMode_) {
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(background_.get());
    }
    return DefWindowProcW(window_.get(), message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
}

// The subclass of the flat buttons: it keeps hover and pressed in the
// button's user data and paints the button from it. `referenceData` is the
// EulaWindow, which outlives the subclass.
LRESULT CALLBACK EulaWindow::drawFlatButton(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                            DWORD_PTR referenceData)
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
        const auto* self = reinterpret_cast<const EulaWindow*>(referenceData);
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(hwnd, &paint);
        paintFlatButton(hwnd, dc, self->background_.get(), self->darkMode_);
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

int radioButtonTextOffset(int dpi)
{
    return GetSystemMetricsForDpi(SM_CXMENUCHECK, static_cast<UINT>(dpi)) + scaleForDpi(6, dpi);
}

int buttonTextPadding(int dpi)
{
    return scaleForDpi(12, dpi);
}
