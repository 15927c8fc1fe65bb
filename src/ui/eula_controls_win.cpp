// The licence window's child controls: created where the layout puts them
// for the client area and DPI, and built anew when either or the theme
// changes.
#include "ui/eula_window_win.h"

#include <commctrl.h>
#include <richedit.h>
#include <uxtheme.h>

#include "common/strings_win.h"
#include "ui/eula_control_ids.h"
#include "ui/eula_layout.h"
#include "ui/line_endings.h"

namespace {

// The licence reads as a white page with black text in both themes.
constexpr COLORREF licensePageColor = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF licenseTextColor = RGB(0, 0, 0);

HWND createControl(HWND parent, DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style,
                   const ControlRect& rect, int id)
{
    return CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, rect.x, rect.y, rect.width,
                           rect.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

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
    // The buttons paint themselves in this window's theme.
    const auto self = reinterpret_cast<DWORD_PTR>(this);
    for (const HWND button : {nextButton_, cancelButton_}) SetWindowSubclass(button, drawFlatButton, 0, self);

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

    InvalidateRect(parent, nullptr, TRUE);
}

void EulaWindow::setUpLicenseBox()
{
    if (richEditAvailable_) {
        SendMessageW(licenseBox_, EM_SETBKGNDCOLOR, 0, licensePageColor);
        CHARFORMAT2W format{};
        format.cbSize = sizeof(format);
        format.dwMask = CFM_COLOR;
        format.crTextColor = licenseTextColor;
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

std::array<HWND*, 8> EulaWindow::childControls()
{
    return {&iconControl_, &headingLabel_, &explanationLabel_, &licenseBox_,
            &acceptRadio_, &declineRadio_, &nextButton_, &cancelButton_};
}

void EulaWindow::destroyChildren()
{
    for (HWND* control : childControls()) {
        if (*control) DestroyWindow(*control);
        *control = nullptr;
    }
}
