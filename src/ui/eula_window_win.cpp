#include "ui/eula_window_win.h"

#include <commctrl.h>

#include <stdexcept>
#include <utility>

#include "common/dpi.h"
#include "ui/fonts_win.h"
#include "ui/window_class_win.h"
#include "ui/window_placement_win.h"

namespace {

EulaWindow* activeEulaWindow = nullptr;

const wchar_t* const windowClassName = L"EulaWindowClass";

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
    // A class left registered by someone else is used as it is; ours is
    // unregistered with the window, which also frees its brush.
    classRegistered_ = registerThemedWindowClass(windowClassName, windowProcedure, iconImage_, darkMode_);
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

void EulaWindow::createTopLevelWindow()
{
    background_.follow(darkMode_);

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
    applyTitleBarTheme(window_.get(), darkMode_);
}

void EulaWindow::createFonts()
{
    bodyFont_ = createSegoeUiFont(9, FW_NORMAL, dpi_);
    titleFont_ = createSegoeUiFont(12, FW_BOLD, dpi_);
}

void EulaWindow::forgetWindow()
{
    // The system destroys the children with the window.
    window_.release();
    for (HWND* control : childControls()) {
        *control = nullptr;
    }
}

void EulaWindow::onSettingChange(LPARAM lParam)
{
    if (!isThemeSettingChange(lParam)) return;
    const bool dark = isDarkModeEnabled();
    if (dark == darkMode_) return;
    darkMode_ = dark;
    background_.follow(darkMode_);
    applyTitleBarTheme(window_.get(), darkMode_);
    rebuildChildren();
}

void EulaWindow::onDpiChanged(WPARAM wParam, const RECT& suggested)
{
    dpi_ = HIWORD(wParam);
    moveToSuggestedRect(window_.get(), suggested);
    // Text is scaled with the layout. The old fonts stay alive until the
    // controls that use them are gone.
    const FontHandle oldBodyFont = std::move(bodyFont_);
    const FontHandle oldTitleFont = std::move(titleFont_);
    createFonts();
    rebuildChildren();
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
        self->onClose();
        return 0;
    case WM_ERASEBKGND:
        self->background_.paint(hwnd, reinterpret_cast<HDC>(wParam));
        return 1;
    case WM_SETTINGCHANGE:
        self->onSettingChange(lParam);
        break;
    case WM_NOTIFY:
        if (self->onNotify(*reinterpret_cast<const NMHDR*>(lParam))) return 0;
        break;
    case WM_COMMAND:
        // The action may destroy the window and even this object: nothing
        // of `self` is used afterwards.
        if (HIWORD(wParam) == BN_CLICKED) self->onCommand(LOWORD(wParam));
        break;
    case WM_UPDATEUISTATE:
        if (keepsFocusCuesShown(hwnd, wParam)) return 0;
        break;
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
