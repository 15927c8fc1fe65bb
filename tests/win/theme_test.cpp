/*
 * Checks how isDarkModeEnabled reads AppsUseLightTheme under the current user's Personalize key:
 * as set through AppThemeGuard's setDark, after the value is deleted, and when it holds a one-byte
 * REG_BINARY value.
 */
#include "ui/theme_win.h"

#include <gtest/gtest.h>

#include "gui_test_win.h"

namespace {

const wchar_t* const personalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

}  // namespace

TEST(IsDarkModeEnabled, FollowsAppsUseLightTheme)
{
    const AppThemeGuard theme;
    ASSERT_TRUE(theme.setDark(false));
    EXPECT_FALSE(isDarkModeEnabled());
    ASSERT_TRUE(theme.setDark(true));
    EXPECT_TRUE(isDarkModeEnabled());
}

TEST(IsDarkModeEnabled, MissingValueCountsAsDark)
{
    const AppThemeGuard theme;
    // The result of the deletion is not checked, so a value that was already absent meets the same
    // expectation.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme");
    EXPECT_TRUE(isDarkModeEnabled());
}

TEST(IsDarkModeEnabled, ValueTypeIsNotChecked)
{
    const AppThemeGuard theme;
    const char text[] = "1";  // a string whose first byte is non-zero reads as light
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_BINARY, text, 1),
              ERROR_SUCCESS);
    EXPECT_FALSE(isDarkModeEnabled());
}
