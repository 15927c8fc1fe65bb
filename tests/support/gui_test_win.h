#pragma once

// Helpers of the window tests (Windows only, header-only): the application
// theme, put back afterwards, message pumping, clicks that arrive through
// the queue like a user's, screenshots, and child runs of this test program
// at another DPI (a setting that the system reads at process start).

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "child_process_win.h"
#include "common/handles_win.h"
#include "registry_guard_win.h"

// The user's light/dark application theme, as the windows read it.
class AppThemeGuard {
public:
    AppThemeGuard()
        : value_(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                 L"AppsUseLightTheme")
    {
    }
    bool setDark(bool dark) const { return value_.setDword(dark ? 0 : 1); }

private:
    RegistryValueGuard value_;
};

// Dispatches whatever arrives for `milliseconds`. With `dialog`, keys go
// through IsDialogMessageW first, as in a message loop that supports Tab.
inline void pumpMessagesFor(DWORD milliseconds, HWND dialog = nullptr)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (dialog && IsWindow(dialog) && IsDialogMessageW(dialog, &message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(5);
    } while (GetTickCount64() < end);
}

// Pumps until `done()` holds or `timeoutMs` passes; returns `done()`.
template <typename Predicate>
bool pumpUntil(Predicate done, DWORD timeoutMs = 5000)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!done() && GetTickCount64() < end) pumpMessagesFor(20);
    return done();
}

// Takes the messages left in the queue (a WM_QUIT of an earlier window
// included) and tells whether a WM_QUIT with exit code 0 was among them.
inline bool takeQueuedQuit()
{
    bool sawQuit = false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT && message.wParam == 0) sawQuit = true;
        if (message.message != WM_QUIT) DispatchMessageW(&message);
    }
    return sawQuit;
}

// A child's rectangle in its parent's client coordinates.
inline RECT rectInParent(HWND child)
{
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// A left click in the middle of `control`, posted to the queue as the
// system posts a user's click, then handled.
inline void clickControl(HWND control, HWND dialog = nullptr)
{
    RECT client{};
    GetClientRect(control, &client);
    const LPARAM middle = MAKELPARAM(client.right / 2, client.bottom / 2);
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, middle);
    PostMessageW(control, WM_LBUTTONUP, 0, middle);
    pumpMessagesFor(50, dialog);
}

// A key pressed and released on the control that has the keyboard focus.
inline void pressKey(WPARAM virtualKey, HWND dialog)
{
    const HWND target = GetFocus() ? GetFocus() : dialog;
    PostMessageW(target, WM_KEYDOWN, virtualKey, 1);
    PostMessageW(target, WM_KEYUP, virtualKey, 0xC0000001);
    pumpMessagesFor(50, dialog);
}

inline COLORREF screenPixel(HWND window, int x, int y)
{
    const WindowDc dc(window);
    return GetPixel(dc.get(), x, y);
}

// Screenshots go beside the test program, in the build tree.
inline std::filesystem::path screenshotPath(const std::string& name)
{
    const auto directory = thisProgramPath().parent_path() / "screenshots";
    std::filesystem::create_directories(directory);
    return directory / (name + ".bmp");
}

// Copies what the screen shows of `window` (frame and caption included)
// into a 24-bit BMP file. What is still to be painted of the window and its
// children is painted first and the drawing handed to the display: a window
// just shown may not have had its WM_PAINT yet, and the screen would still
// show what lay beneath (on a loaded machine pumping for a while is no
// guarantee).
inline bool saveWindowScreenshot(HWND window, const std::filesystem::path& file)
{
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();
    RECT rect{};
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    BITMAPINFO info{};
    info.bmiHeader = header;

    const WindowDc screen(nullptr);
    const MemoryDc memory(CreateCompatibleDC(screen.get()));
    void* bits = nullptr;
    const BitmapHandle bitmap(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!memory || !bitmap) return false;
    {
        const GdiSelection selection(memory.get(), bitmap.get());
        BitBlt(memory.get(), 0, 0, width, height, screen.get(), rect.left, rect.top, SRCCOPY);
        GdiFlush();
    }
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageSize = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = 0x4D42;  // "BM"
    fileHeader.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    fileHeader.bfSize = fileHeader.bfOffBits + imageSize;
    FILE* out = _wfopen(file.c_str(), L"wb");
    if (!out) return false;
    bool saved = fwrite(&fileHeader, sizeof(fileHeader), 1, out) == 1 && fwrite(&header, sizeof(header), 1, out) == 1 &&
                 fwrite(bits, imageSize, 1, out) == 1;
    saved = fclose(out) == 0 && saved;
    return saved;
}

// Runs child tests in processes that start with the logical DPI `dpi` (Wine
// reads LogPixels once, at process start); the setting is put back after.
inline int runChildTestsAtDpi(DWORD dpi, const std::wstring& filter)
{
    const RegistryValueGuard logPixels(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels");
    if (!logPixels.setDword(dpi)) return -1;
    return runChildTests(filter);
}
