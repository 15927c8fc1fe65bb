#pragma once

#include <windows.h>

#include "common/handles_win.h"

// Where a top-level window of the given outer size stands centred in the
// primary monitor's work area (the screen without the taskbar). Integer
// division truncates, as for every window of Setup.
inline RECT centredInWorkArea(int width, int height)
{
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int left = work.left + (work.right - work.left - width) / 2;
    const int top = work.top + (work.bottom - work.top - height) / 2;
    return RECT{left, top, left + width, top + height};
}

// Moves and sizes a window to the rectangle that WM_DPICHANGED suggests.
inline void moveToSuggestedRect(HWND window, const RECT& suggested)
{
    SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The screen's logical DPI as the process saw it at start-up; 96 when it
// cannot be read.
inline int screenDpi()
{
    const WindowDc screen(nullptr);
    return screen.get() ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
}
