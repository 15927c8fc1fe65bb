// The licence window's child controls: created where the layout puts them
// for the client area and DPI, and built anew when either or the theme
// changes.
#include "ui/eula_window_win.h"

#include <commctrl.h>
#include <richedit.h>
#include <uxtheme.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "common/strings_win.h"
#include "text/display_language.h"
#include "ui/eula_control_ids.h"
#include "ui/eula_layout.h"
#include "ui/line_endings.h"
#include "ui/message_box_win.h"

namespace {

// The licence reads as a white page with black text in both themes.
constexpr COLORREF licensePageColor = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF licenseTextColor = RGB(0, 0, 0);

// The height `text` takes in `font` when wrapped at `width` pixels.
int wrappedTextHeight(HDC dc, HFONT font, const std::wstring& text, int width)
{
    // Selects the font only for this measurement and then restores the previous object, so the DC
    // is left as it was found.
    const HGDIOBJ previous = SelectObject(dc, font);
    RECT bounds{0, 0, width, 0};
    // DT_CALCRECT measures without drawing and sets bounds.bottom to the wrapped height at the
    // given width; DT_NOPREFIX keeps '&' from being read as a mnemonic.
    DrawTextW(dc, text.c_str(), -1, &bounds, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, previous);
    return bounds.bottom - bounds.top;
}

// The width of `text` on one line in `font`.
int lineWidth(HDC dc, HFONT font, const std::wstring& text)
{
    const HGDIOBJ previous = SelectObject(dc, font);
    SIZE size{};
    // Measures on a single line, without wrapping, as the button labels are drawn.
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, previous);
    return size.cx;
}

HWND createControl(HWND parent, DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style,
                   const ControlRect& rect, int id)
{
    // Every control is a visible child; its dialog id goes in the HMENU argument, which Windows
    // reads as a child's id.
    return CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, rect.x, rect.y, rect.width,
                           rect.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

// The order matters: subclasses come off while their windows still exist, then the children are
// destroyed and rebuilt for the current size, DPI and theme.
void EulaWindow::rebuildChildren()
{
    removeSubclasses();
    destroyChildren();
    createChildren();
    // RDW_ALLCHILDREN repaints the new children together with the parent's erased background.
    RedrawWindow(window_.get(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void EulaWindow::createChildren()
{
    const HWND parent = window_.get();
    RECT client{};
    GetClientRect(parent, &client);
    // Measures the texts at the current width first, so the layout can enlarge controls whose
    // translations wrap or run long.
    const EulaLayout layout = eulaLayout(client.right, client.bottom, dpi_, measureTextNeeds(client.right));

    iconControl_ = createControl(parent, 0, L"Static", L"", SS_ICON | SS_CENTERIMAGE, layout.icon, iconControlId);
    SendMessageW(iconControl_, STM_SETICON, reinterpret_cast<WPARAM>(iconImage_), 0);
    headingLabel_ = createControl(parent, 0, L"Static", toWide(texts().licenseHeading).c_str(), 0, layout.heading, 0);
    explanationLabel_ = createControl(parent, 0, L"Static", toWide(texts().licenseExplanation).c_str(), 0,
                                      layout.explanation, 0);

    // From System32 only, never from the folder setup.exe sits in.
    if (!richEditLibrary_) {
        // Loaded once and kept across rebuilds; if loading fails, the plain Edit class is used
        // instead.
        richEditLibrary_.reset(LoadLibraryExW(L"Msftedit.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    }
    richEditAvailable_ = static_cast<bool>(richEditLibrary_);
    // A licence read right to left: the box draws it itself rather than
    // being mirrored, with right-to-left paragraphs and its scroll bar on
    // the left.
    const DWORD boxReadingOrder =
        windowsMirrored() ? WS_EX_NOINHERITLAYOUT | WS_EX_RTLREADING | WS_EX_LEFTSCROLLBAR | WS_EX_RIGHT : 0;
    if (richEditAvailable_) {
        licenseBox_ = createControl(parent, WS_EX_CLIENTEDGE | boxReadingOrder, MSFTEDIT_CLASS, L"",
                                    WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY,
                                    layout.licenseBox, licenseBoxId);
    } else {
        // A plain Edit control takes no rich-edit paragraph format, so ES_RIGHT right-aligns its
        // text when the window is mirrored.
        licenseBox_ = createControl(parent, WS_EX_CLIENTEDGE | boxReadingOrder, L"Edit", L"",
                                    WS_VSCROLL | (windowsMirrored() ? ES_RIGHT : 0) | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | ES_WANTRETURN,
                                    layout.licenseBox, licenseBoxId);
    }
    // Must come after creation, because it sends the colours, link settings and licence text to
    // the new box.
    setUpLicenseBox();

    // Multi-line, so that a text longer than the column wraps into the
    // height the layout gave it.
    acceptRadio_ = createControl(parent, 0, L"Button", toWide(texts().acceptAgreement).c_str(),
                                 BS_AUTORADIOBUTTON | BS_MULTILINE | WS_GROUP | WS_TABSTOP, layout.acceptRadio,
                                 acceptRadioId);
    declineRadio_ = createControl(parent, 0, L"Button", toWide(texts().declineAgreement).c_str(),
                                  BS_AUTORADIOBUTTON | BS_MULTILINE | WS_TABSTOP, layout.declineRadio,
                                  declineRadioId);
    // Decline starts checked and Next starts disabled, so the licence is accepted only by an
    // explicit choice.
    SendMessageW(declineRadio_, BM_SETCHECK, BST_CHECKED, 0);
    // Next before Cancel, so that Tab moves through the buttons left to right.
    nextButton_ = createControl(parent, 0, L"Button", toWide(texts().nextButton).c_str(), BS_OWNERDRAW | WS_TABSTOP | WS_DISABLED,
                                layout.nextButton, nextButtonId);
    cancelButton_ = createControl(parent, 0, L"Button", toWide(texts().cancelButton).c_str(), BS_OWNERDRAW | WS_TABSTOP, layout.cancelButton,
                                  cancelButtonId);

    // The subclasses added here and below are taken off by removeSubclasses before a rebuild
    // destroys these controls.
    for (const HWND radio : {acceptRadio_, declineRadio_}) SetWindowSubclass(radio, keepFocusCues, 0, 0);
    // The buttons paint themselves in this window's theme.
    const auto self = reinterpret_cast<DWORD_PTR>(this);
    // This window's pointer goes as reference data, so the static drawFlatButton can reach the
    // window's theme.
    for (const HWND button : {nextButton_, cancelButton_}) SetWindowSubclass(button, drawFlatButton, 0, self);

    if (darkMode_) {
        // Themed radios draw their text in the theme's colour; unthemed ones
        // take the window's colours from WM_CTLCOLORSTATIC.
        for (const HWND radio : {acceptRadio_, declineRadio_}) {
            // Empty theme names turn visual styles off for the radio.
            SetWindowTheme(radio, L"", L"");
            InvalidateRect(radio, nullptr, TRUE);
        }
    }

    // The window owns the fonts and keeps them across rebuilds; each new control is given one with
    // a redraw.
    SendMessageW(headingLabel_, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_.get()), TRUE);
    for (const HWND control : {explanationLabel_, licenseBox_, acceptRadio_, declineRadio_, nextButton_, cancelButton_}) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(bodyFont_.get()), TRUE);
    }

    InvalidateRect(parent, nullptr, TRUE);
}

EulaTextNeeds EulaWindow::measureTextNeeds(int clientWidth) const
{
    // Uses the column width that eulaLayout uses, so each measurement fits the rectangle it sizes.
    const int column = eulaTextColumnWidth(clientWidth, dpi_);
    const WindowDc dc(window_.get());
    EulaTextNeeds needs;
    // Without a DC every need stays 0, and the layout keeps its designed sizes.
    if (!dc.get()) return needs;
    const HFONT body = bodyFont_.get();
    needs.headingHeight = wrappedTextHeight(dc.get(), titleFont_.get(), toWide(texts().licenseHeading), column);
    needs.explanationHeight = wrappedTextHeight(dc.get(), body, toWide(texts().licenseExplanation), column);
    // Radio text wraps in the column less the room its circle takes.
    const int radioTextWidth = column - radioButtonTextOffset(dpi_);
    for (const std::string_view text : {texts().acceptAgreement, texts().declineAgreement}) {
        needs.radioHeight = std::max(needs.radioHeight, wrappedTextHeight(dc.get(), body, toWide(text), radioTextWidth));
    }
    for (const std::string_view text : {texts().nextButton, texts().cancelButton}) {
        // Example at 96 DPI: a 60-pixel label with 8 pixels of padding on each side needs 76,
        // which is below the designed 100, so the design wins.
        needs.buttonWidth = std::max(needs.buttonWidth, lineWidth(dc.get(), body, toWide(text)) + 2 * buttonTextPadding(dpi_));
    }
    return needs;
}

void EulaWindow::setUpLicenseBox()
{
    if (richEditAvailable_) {
        // Rich edit only: a white page, black text for every character, and URLs detected and
        // reported as EN_LINK notifications, which onNotify opens.
        SendMessageW(licenseBox_, EM_SETBKGNDCOLOR, 0, licensePageColor);
        CHARFORMAT2W format{};
        format.cbSize = sizeof(format);
        format.dwMask = CFM_COLOR;
        format.crTextColor = licenseTextColor;
        SendMessageW(licenseBox_, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
        SendMessageW(licenseBox_, EM_AUTOURLDETECT, AURL_ENABLEURL, 0);
        const LRESULT events = SendMessageW(licenseBox_, EM_GETEVENTMASK, 0, 0);
        // Keeps the existing event mask and adds ENM_LINK to it.
        SendMessageW(licenseBox_, EM_SETEVENTMASK, 0, events | ENM_LINK);
    }
    if (!licenseText_.empty()) {
        // Line ends become CRLF, which multi-line edit controls need in order to break lines.
        SetWindowTextW(licenseBox_, toWide(withCrLfLineEnds(licenseText_)).c_str());
    }
    // Paragraph format applies to the selection, so all text is selected, made right-to-left and
    // right-aligned, and the caret goes back to the start. This step needs the text that was set
    // above.
    if (richEditAvailable_ && windowsMirrored()) {
        PARAFORMAT2 paragraph{};
        paragraph.cbSize = sizeof(paragraph);
        paragraph.dwMask = PFM_RTLPARA | PFM_ALIGNMENT;
        paragraph.wEffects = PFE_RTLPARA;
        paragraph.wAlignment = PFA_RIGHT;
        SendMessageW(licenseBox_, EM_SETSEL, 0, -1);
        SendMessageW(licenseBox_, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&paragraph));
        SendMessageW(licenseBox_, EM_SETSEL, 0, 0);
    }
}

void EulaWindow::removeSubclasses()
{
    for (const HWND radio : {acceptRadio_, declineRadio_}) {
        // A handle is null before the first build and after destroyChildren, so a subclass is
        // removed only from a control that exists.
        if (radio) RemoveWindowSubclass(radio, keepFocusCues, 0);
    }
    for (const HWND button : {nextButton_, cancelButton_}) {
        if (button) RemoveWindowSubclass(button, drawFlatButton, 0);
    }
}

// Returns pointers to the member handles, so a caller can both destroy each control and reset its
// handle.
std::array<HWND*, 8> EulaWindow::childControls()
{
    return {&iconControl_, &headingLabel_, &explanationLabel_, &licenseBox_,
            &acceptRadio_, &declineRadio_, &nextButton_, &cancelButton_};
}

void EulaWindow::destroyChildren()
{
    for (HWND* control : childControls()) {
        // Nulls every handle, so a second call or a later removeSubclasses skips the controls that
        // are gone.
        if (*control) DestroyWindow(*control);
        *control = nullptr;
    }
}
