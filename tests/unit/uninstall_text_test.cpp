/*
 * Checks the strings written for the Windows uninstall registry entry. These are the product's key
 * below the Uninstall key, the install date as eight digits of year, month and day, and the
 * uninstaller path in quotes. The quiet variant appends /VERYSILENT, and the estimated size is in
 * KiB, rounded up and capped at the 32-bit maximum. Each test feeds plain values to one pure
 * function and compares the wide string or number it returns.
 */
#include "system/uninstall_text.h"

#include <gtest/gtest.h>

TEST(UninstallKeyPath, ProductBelowTheUninstallKey)
{
    EXPECT_EQ(uninstallKeyPath(L"Vexo"), L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vexo");
}

TEST(InstallDateText, EightDigitsOfYearMonthDay)
{
    struct Case {
        const char* name;
        int year, month, day;  // as people write them
        const wchar_t* expected;
    } const cases[] = {
        {"single-digit month and day", 2026, 3, 7, L"20260307"},
        {"last day of the year", 2025, 12, 31, L"20251231"},
        {"first day of the year", 2027, 1, 1, L"20270101"},
        {"three-digit year padded", 999, 6, 15, L"09990615"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // std::tm counts years from 1900 and months from 0, so the case's numbers are converted
        // first.
        std::tm time{};
        time.tm_year = c.year - 1900;
        time.tm_mon = c.month - 1;
        time.tm_mday = c.day;
        // Year 999 shows that the year is zero-padded to four digits, giving "0999".
        EXPECT_EQ(installDateText(time), c.expected);
    }
}

TEST(UninstallString, TheWholePathInQuotes)
{
    struct Case {
        const char* name;
        const wchar_t* path;
        const wchar_t* expected;
    } const cases[] = {
        {"space of Program Files", L"C:\\Program Files\\Vexo\\unins000.exe", L"\"C:\\Program Files\\Vexo\\unins000.exe\""},
        {"spaces in the product's folder", L"C:\\Program Files\\Vexo Pro 2\\unins000.exe",
         L"\"C:\\Program Files\\Vexo Pro 2\\unins000.exe\""},
        {"beyond ASCII", L"C:\\Program Files\\V\u00e9xo \u65e5\u672c\\unins000.exe",
         L"\"C:\\Program Files\\V\u00e9xo \u65e5\u672c\\unins000.exe\""},
        {"no space", L"D:\\Apps\\Vexo\\unins000.exe", L"\"D:\\Apps\\Vexo\\unins000.exe\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is quoted even when it holds no space.
        EXPECT_EQ(uninstallString(c.path), c.expected);
    }
}

TEST(QuietUninstallString, QuotedPathThenVerySilent)
{
    EXPECT_EQ(quietUninstallString(L"C:\\Program Files\\Vexo\\unins000.exe"),
              L"\"C:\\Program Files\\Vexo\\unins000.exe\" /VERYSILENT");
}

TEST(EstimatedSizeKiB, RoundsUpAndSaturates)
{
    struct Case {
        const char* name;
        std::uint64_t bytes;
        std::uint32_t kib;
    } const cases[] = {
        {"nothing", 0, 0},
        {"one byte", 1, 1},
        {"exactly one KiB", 1024, 1},
        {"one byte more", 1025, 2},
        {"a megabyte", 1048576, 1024},
        {"largest that fits", 0xFFFFFFFFull * 1024, 0xFFFFFFFFu},
        {"beyond 4 TiB", 0xFFFFFFFFull * 1024 + 1, 0xFFFFFFFFu},
        {"largest count", UINT64_MAX, 0xFFFFFFFFu},
    };
    // Rounding up: 1025 bytes is one KiB and a byte, so it reports 2. 0xFFFFFFFF * 1024 bytes is
    // the most that fits in 32 bits; one byte more would round to 2^32, so the result stays at
    // 0xFFFFFFFF rather than wrapping to 0, and so does UINT64_MAX.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(estimatedSizeKiB(c.bytes), c.kib);
    }
}
