#pragma once

#include <windows.h>

#include "common/handles_win.h"

// The user's application theme: dark unless "AppsUseLightTheme" reads as a
// non-zero value. A key or value that cannot be read counts as dark.
bool isDarkModeEnabled();

// Whether a WM_SETTINGCHANGE names the setting that a switch between the
// light and the dark theme changes.
bool isThemeSettingChange(LPARAM lParam);

// Gives the window's title bar the dark or the light look. Set in both
// directions, so that the title bar follows a switch back to light as well.
void applyTitleBarTheme(HWND window, bool dark);

// The shared dark palette (COLORREF, low byte red).
constexpr COLORREF darkBackgroundColor = RGB(0x2E, 0x2E, 0x2E);
constexpr COLORREF darkTextColor = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF accentColor = 0x0078D4;

// Text drawn straight on the window's background (labels, radio buttons):
// the theme's text colour over its background colour, transparent.
void setTextOnBackgroundColors(HDC dc, bool dark);

// The background a window paints in its theme: a brush of its own in the
// dark theme, the system's window brush in the light one.
class BackgroundBrush {
public:
    void follow(bool dark);
    HBRUSH get() const;
    // Fills the window's whole client area (for WM_ERASEBKGND).
    void paint(HWND window, HDC dc) const;

private:
    BrushHandle darkBrush_;
};
