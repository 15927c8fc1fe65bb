// What the licence window does with clicks, keys and links. The decisions
// themselves belong to the caller's actions.
#include "ui/eula_window_win.h"

#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "ui/eula_control_ids.h"

namespace {

// Runs a copy of an action, so that an action which replaces itself (or
// destroys the window and its owner) does not pull the callable from under
// its own feet.
void runAction(const std::function<void()>& action)
{
    if (!action) return;
    const std::function<void()> copy = action;
    copy();
}

// A request to hide focus rectangles is answered with a request to show
// them. Requests to show them go on to the default handling, which is what
// records the visible state; swallowing those too would leave a window whose
// cues start hidden asking for the same change over and over.
bool hidesFocusCues(WPARAM wParam)
{
    return LOWORD(wParam) != UIS_CLEAR && (HIWORD(wParam) & UISF_HIDEFOCUS) != 0;
}

void openLink(HWND owner, const ENLINK& link)
{
    const LONG length = link.chrg.cpMax - link.chrg.cpMin;
    if (length <= 0) return;
    std::wstring url(static_cast<size_t>(length) + 1, L'\0');
    TEXTRANGEW range{link.chrg, url.data()};
    const LRESULT copied = SendMessageW(link.nmhdr.hwndFrom, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
    url.resize(static_cast<size_t>(copied));
    if (url.empty()) return;
    ShellExecuteW(owner, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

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

void EulaWindow::onClose()
{
    // The close box and Alt+F4 ask the same question as Cancel; the
    // caller's action decides whether the window goes.
    runAction(onCancel);
}

bool EulaWindow::onNotify(const NMHDR& header)
{
    if (header.idFrom != licenseBoxId || header.code != EN_LINK) return false;
    const auto& link = reinterpret_cast<const ENLINK&>(header);
    if (link.msg != WM_LBUTTONUP) return false;
    openLink(window_.get(), link);
    return true;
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

bool EulaWindow::keepsFocusCuesShown(HWND hwnd, WPARAM wParam)
{
    if (!hidesFocusCues(wParam)) return false;
    SendMessageW(hwnd, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    return true;
}

// The subclass of the radio buttons: their focus rectangle stays visible
// whatever asks to hide it, so a keyboard user sees where Space goes.
LRESULT CALLBACK EulaWindow::keepFocusCues(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                           DWORD_PTR)
{
    if (message == WM_UPDATEUISTATE && keepsFocusCuesShown(hwnd, wParam)) return 0;
    return DefSubclassProc(hwnd, message, wParam, lParam);
}
