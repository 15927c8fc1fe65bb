#pragma once

#include <windows.h>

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
