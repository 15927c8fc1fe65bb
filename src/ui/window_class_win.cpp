/*
 * Registers a window class whose background follows the theme chosen at registration: a solid dark
 * brush in the dark theme, the system window colour otherwise.
 */
#include "ui/window_class_win.h"

#include "common/handles_win.h"
#include "ui/theme_win.h"

bool registerThemedWindowClass(const wchar_t* className, WNDPROC procedure, HICON icon, bool dark)
{
    BrushHandle darkBackground(dark ? CreateSolidBrush(darkBackgroundColor) : nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = icon;
    windowClass.hIconSm = icon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The value COLOR_WINDOW + 1 is the Win32 way of naming a system colour where a brush is
    // expected, so the light theme needs no brush of its own.
    windowClass.hbrBackground =
        darkBackground ? darkBackground.get() : reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = className;
    if (!RegisterClassExW(&windowClass)) return false;
    // The class owns its brush now; unregistering the class frees it.
    darkBackground.release();
    return true;
}
