#include "ui/theme_win.h"

#include <gtest/gtest.h>

namespace {

const wchar_t* const personalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Restores the user's theme value when the test ends.
class ThemeValueGuard {
public:
    ThemeValueGuard()
    {
        DWORD size = sizeof(saved_);
        hadValue_ = RegGetValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", RRF_RT_ANY, nullptr,
                                 &saved_, &size) == ERROR_SUCCESS;
    }
    ~ThemeValueGuard()
    {
        if (hadValue_) {
            RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_DWORD, &saved_, sizeof(saved_));
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme");
        }
    }

private:
    DWORD saved_ = 0;
    bool hadValue_ = false;
};

void setLightTheme(DWORD value)
{
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_DWORD, &value, sizeof(value)),
              ERROR_SUCCESS);
}

}  // namespace

TEST(IsDarkModeEnabled, FollowsAppsUseLightTheme)
{
    ThemeValueGuard guard;
    setLightTheme(1);
    EXPECT_FALSE(isDarkModeEnabled());
    setLightTheme(0);
    EXPECT_TRUE(isDarkModeEnabled());
}

TEST(IsDarkModeEnabled, MissingValueCountsAsDark)
{
    ThemeValueGuard guard;
    RegDeleteKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme");
    EXPECT_TRUE(isDarkModeEnabled());
}

TEST(IsDarkModeEnabled, ValueTypeIsNotChecked)
{
    ThemeValueGuard guard;
    const char text[] = "1";  // a string whose first byte is non-zero reads as light
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_BINARY, text, 1),
              ERROR_SUCCESS);
    EXPECT_FALSE(isDarkModeEnabled());
}
