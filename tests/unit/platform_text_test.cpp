/*
 * Checks the pieces of the platform text: architecture numbers turned into names, the description
 * joined with "; ", the Setup user agent wrapped around it, and an upper-case hex dump.
 */
#include "telemetry/platform_text.h"

#include <gtest/gtest.h>

TEST(ArchitectureName, MapsKnownNumbersAndFallsBack)
{
    // Only 0, 9 and 12 have names here; any other number, large ones included, gives "Unknown".
    const std::pair<unsigned, const wchar_t*> cases[] = {
        {0, L"x86"}, {9, L"x64"}, {12, L"ARM64"}, {6, L"Unknown"} /* IA-64 */, {5, L"Unknown"} /* ARM32 */,
        {0xFFFF, L"Unknown"},
    };
    for (const auto& [number, name] : cases) EXPECT_EQ(architectureName(number), name) << number;
}

TEST(PlatformDescription, BuildsTheUserAgent)
{
    EXPECT_EQ(composePlatformDescription(windowsBuildText(std::wstring(L"22631")), L"x64", L"en-US"),
              L"Windows 10 Build 22631; x64; en-US");
    // Without a build number the description keeps just "Windows 10".
    EXPECT_EQ(composePlatformDescription(windowsBuildText(std::nullopt), L"x64", L"en-US"), L"Windows 10; x64; en-US");
    EXPECT_EQ(composeUserAgent("Windows 10; x64; en"), "Setup/1.1 (Windows 10; x64; en)");
}

TEST(UpperHex, TwoUpperCaseDigitsPerByte)
{
    const unsigned char bytes[] = {0x00, 0x0A, 0xFF, 0x7B};
    EXPECT_EQ(upperHex(bytes, sizeof(bytes)), "000AFF7B");
    EXPECT_EQ(upperHex(bytes, 0), "");
}
