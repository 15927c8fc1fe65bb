#pragma once

#include <windows.h>

// Registers a top-level window class of Setup's windows: redrawn whole when
// resized, with the arrow cursor, `icon` (which the class does not own) and a
// background in the current theme. Returns false when the class could not be
// registered, for instance because it already is: such a class is used as it
// is, with the background it was registered with.
bool registerThemedWindowClass(const wchar_t* className, WNDPROC procedure, HICON icon, bool dark);
