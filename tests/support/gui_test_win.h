#pragma once

// Helpers of the window tests (Windows only, header-only so that the
// portable support library does not see <windows.h>): registry values that
// are put back afterwards, message pumping, clicks that arrive through the
// queue like a user's, screenshots, and re-running this test program in a
// child process (for settings that the system reads at process start).

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// A REG_DWORD under HKEY_CURRENT_USER, restored (or deleted again) when the
// guard goes.
class RegistryDwordGuard {
public:
    RegistryDwordGuard(std::wstring subKey, std::wstring valueName)
        : subKey_(std::move(subKey)), valueName_(std::move(valueName))
    {
        DWORD size = sizeof(saved_);
        hadValue_ = RegGetValueW(HKEY_CURRENT_USER, subKey_.c_str(), valueName_.c_str(), RRF_RT_REG_DWORD, nullptr,
                                 &saved_, &size) == ERROR_SUCCESS;
    }
    ~RegistryDwordGuard()
    {
        if (hadValue_) {
            set(saved_);
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, subKey_.c_str(), valueName_.c_str());
        }
    }
    RegistryDwordGuard(const RegistryDwordGuard&) = delete;
    RegistryDwordGuard& operator=(const RegistryDwordGuard&) = delete;

    bool set(DWORD value) const
    {
        return RegSetKeyValueW(HKEY_CURRENT_USER, subKey_.c_str(), valueName_.c_str(), REG_DWORD, &value,
                               sizeof(value)) == ERROR_SUCCESS;
    }

private:
    std::wstring subKey_;
    std::wstring valueName_;
    DWORD saved_ = 0;
    bool hadValue_ = false;
};

// The user's light/dark application theme, as the windows read it.
class AppThemeGuard {
public:
    AppThemeGuard() : value_(L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme") {}
    bool setDark(bool dark) const { return value_.set(dark ? 0 : 1); }

private:
    RegistryDwordGuard value_;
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
    const HDC dc = GetDC(window);
    const COLORREF color = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return color;
}

inline std::filesystem::path thisProgramPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Screenshots go beside the test program, in the build tree.
inline std::filesystem::path screenshotPath(const std::string& name)
{
    const auto directory = thisProgramPath().parent_path() / "screenshots";
    std::filesystem::create_directories(directory);
    return directory / (name + ".bmp");
}

// Copies what the screen shows of `window` (frame and caption included)
// into a 24-bit BMP file.
inline bool saveWindowScreenshot(HWND window, const std::filesystem::path& file)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    BITMAPINFO info{};
    info.bmiHeader = header;

    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool saved = false;
    if (memory && bitmap) {
        const HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
        GdiFlush();
        const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
        const DWORD imageSize = stride * static_cast<DWORD>(height);
        BITMAPFILEHEADER fileHeader{};
        fileHeader.bfType = 0x4D42;  // "BM"
        fileHeader.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
        fileHeader.bfSize = fileHeader.bfOffBits + imageSize;
        if (FILE* out = _wfopen(file.c_str(), L"wb")) {
            saved = fwrite(&fileHeader, sizeof(fileHeader), 1, out) == 1 &&
                    fwrite(&header, sizeof(header), 1, out) == 1 && fwrite(bits, imageSize, 1, out) == 1;
            saved = fclose(out) == 0 && saved;
        }
        SelectObject(memory, previous);
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return saved;
}

// Child runs: a test that must see a setting from process start launches
// this program again with a filter and SETUP_TEST_CHILD=1 in its
// environment; the tests of the child suite skip themselves otherwise.
inline bool isChildRun()
{
    wchar_t value[8] = {};
    return GetEnvironmentVariableW(L"SETUP_TEST_CHILD", value, 8) > 0;
}

// What runChildTests answers when the child passed without running a test
// (a filter that matches nothing, or tests that skipped themselves).
constexpr int noChildTestRan = 1000;

// Runs this program with `--gtest_filter=<filter>` and the given extra
// environment variables; returns its exit code (-1 when it cannot start),
// or noChildTestRan.
inline int runChildTests(const std::wstring& filter,
                         std::vector<std::pair<std::wstring, std::wstring>> environment = {})
{
    environment.emplace_back(L"SETUP_TEST_CHILD", L"1");
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    for (const auto& [name, value] : environment) {
        std::wstring old(32767, L'\0');
        const DWORD length = GetEnvironmentVariableW(name.c_str(), old.data(), static_cast<DWORD>(old.size()));
        saved.emplace_back(name, length ? old.substr(0, length) : std::wstring());
        SetEnvironmentVariableW(name.c_str(), value.c_str());
    }

    // The child's report tells whether its tests ran or skipped themselves.
    wchar_t reportDirectory[MAX_PATH] = {};
    wchar_t report[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, reportDirectory);
    GetTempFileNameW(reportDirectory, L"gtc", 0, report);
    std::wstring commandLine = L"\"" + thisProgramPath().wstring() + L"\" --gtest_filter=" + filter +
                               L" --gtest_output=xml:" + report;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    DWORD exitCode = static_cast<DWORD>(-1);
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }

    for (const auto& [name, value] : saved) {
        SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
    }

    std::string xml;
    if (FILE* in = _wfopen(report, L"rb")) {
        char buffer[4096];
        for (size_t read; (read = fread(buffer, 1, sizeof(buffer), in)) > 0;) xml.append(buffer, read);
        fclose(in);
    }
    DeleteFileW(report);
    const bool ran = xml.find("result=\"completed\"") != std::string::npos;
    const bool skipped = xml.find("result=\"skipped\"") != std::string::npos;
    if (exitCode == 0 && (!ran || skipped)) return noChildTestRan;
    return static_cast<int>(exitCode);
}

// Runs child tests in processes that start with the logical DPI `dpi` (Wine
// reads LogPixels once, at process start); the setting is put back after.
inline int runChildTestsAtDpi(DWORD dpi, const std::wstring& filter)
{
    RegistryDwordGuard logPixels(L"Control Panel\\Desktop", L"LogPixels");
    if (!logPixels.set(dpi)) return -1;
    return runChildTests(filter);
}

inline int screenDpiForTest()
{
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}
