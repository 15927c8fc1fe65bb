#include "ui/theme_win.h"

#include "common/handles_win.h"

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
    return appsUseLightTheme == 0;
}
