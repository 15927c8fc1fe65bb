#pragma once

#include <windows.h>

#include <string>

#include "common/handles_win.h"
#include "ui/theme_win.h"

// The small always-on-top tool window with one status line and a progress
// bar that Setup shows while it downloads, unpacks and installs. It follows
// the light or dark application theme, scales with the monitor's DPI and
// cannot be closed by the user. Built hidden; the caller shows it.
// Destroying it posts WM_QUIT to the owning thread.
class ProgressWindow {
public:
    // Throws "Failed to create progress window" when the window cannot be made.
    ProgressWindow(const std::wstring& title, bool marquee);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // Both may be called from any thread while the owning thread pumps
    // messages: they reach the window through sent messages.
    void setText(const std::wstring& text);
    void setProgress(int percent);  // ignored in marquee mode

    HWND hwnd() const { return window.get(); }

    // For the window procedure only.
    LRESULT handleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void rebuildChildren();
    void refreshTheme();

    WindowHandle window;
    HWND progressBar = nullptr;   // child of `window`, destroyed with it
    HWND statusLabel = nullptr;   // child of `window`, destroyed with it
    FontHandle font;
    BackgroundBrush background;
    std::wstring title;
    bool marquee = false;
    bool darkMode = false;
    int dpi = 96;
};
