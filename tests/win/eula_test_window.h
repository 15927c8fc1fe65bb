#pragma once

// The licence window as the tests drive it: built with counting actions and
// shown, so that focus and clicks behave as they do for a user.

#include "ui/eula_control_ids.h"
#include "ui/eula_window_win.h"

#include <string>

#include "gui_test_win.h"

struct ShownWindow {
    explicit ShownWindow(const std::string& licence = "Licence text")
        : window(licence, L"Vexo 1.0 Setup - License Agreement", [this] { ++accepted; }, [this] { ++cancelled; })
    {
        ShowWindow(window.hwnd(), SW_SHOW);
        UpdateWindow(window.hwnd());
        pumpMessagesFor(50);
    }
    // The window's quit message must not end a later test's loop.
    ~ShownWindow() { takeQueuedQuit(); }
    ShownWindow(const ShownWindow&) = delete;
    ShownWindow& operator=(const ShownWindow&) = delete;

    HWND control(int id) const { return GetDlgItem(window.hwnd(), id); }
    HWND heading() const { return FindWindowExW(window.hwnd(), nullptr, L"Static", L"License Agreement"); }
    HWND explanation() const
    {
        return FindWindowExW(window.hwnd(), nullptr, L"Static",
                             L"You must accept the terms of this agreement before continuing with the installation.");
    }
    bool checked(int id) const { return SendMessageW(control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    bool nextEnabled() const { return IsWindowEnabled(control(nextButtonId)) != FALSE; }

    int accepted = 0;
    int cancelled = 0;
    EulaWindow window;
};
