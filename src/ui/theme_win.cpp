/*
 * Reads the user's app theme from the registry and applies it: to the title bar through DWM, to
 * control text colours, and to a background brush that is a solid dark brush in dark mode and the
 * system window brush otherwise.
 */
#include "ui/theme_win.h"

#include <dwmapi.h>

#include <cwchar>

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; not in every SDK's dwmapi.h.
constexpr DWORD immersiveDarkModeAttribute = 20;

}  // namespace

bool isDarkModeEnabled()
{
    DWORD appsUseLightTheme = 0;
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                      0, KEY_READ, key.receive()) == ERROR_SUCCESS) {
        DWORD size = sizeof(appsUseLightTheme);
        // The value's type is not checked: whatever four bytes are stored decide.
        RegQueryValueExW(key.get(), L"AppsUseLightTheme", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&appsUseLightTheme), &size);
    }
    // A missing key or value leaves the zero default, so a failed read means dark mode.
    return appsUseLightTheme == 0;
}

bool isThemeSettingChange(LPARAM lParam)
{
    const auto* setting = reinterpret_cast<const wchar_t*>(lParam);
    // Only the ImmersiveColorSet broadcast counts, and a null lParam is rejected.
    return setting && std::wcscmp(setting, L"ImmersiveColorSet") == 0;
}

void applyTitleBarTheme(HWND window, bool dark)
{
    const BOOL value = dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, immersiveDarkModeAttribute, &value, sizeof(value));
}

void setTextOnBackgroundColors(HDC dc, bool dark)
{
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, dark ? darkTextColor : GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, dark ? darkBackgroundColor : GetSysColor(COLOR_WINDOW));
}

void BackgroundBrush::follow(bool dark)
{
    // In light mode the owned brush is freed, and get falls back to the system colour brush, which
    // is not owned.
    darkBrush_.reset(dark ? CreateSolidBrush(darkBackgroundColor) : nullptr);
}

HBRUSH BackgroundBrush::get() const
{
    return darkBrush_ ? darkBrush_.get() : GetSysColorBrush(COLOR_WINDOW);
}

void BackgroundBrush::paint(HWND window, HDC dc) const
{
    RECT client{};
    GetClientRect(window, &client);
    FillRect(dc, &client, get());
}
