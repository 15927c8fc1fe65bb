#pragma once

#include <windows.h>

// The user's application theme: dark unless "AppsUseLightTheme" reads as a
// non-zero value. A key or value that cannot be read counts as dark.
bool isDarkModeEnabled();

// The shared dark palette (COLORREF, low byte red).
constexpr COLORREF darkBackgroundColor = RGB(0x2E, 0x2E, 0x2E);
constexpr COLORREF darkTextColor = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF accentColor = 0x0078D4;
