/*
 * Tests the text helpers for desktop shortcuts. The first checks, case-sensitively, whether a
 * target starts with "http". The second builds an Internet shortcut file with CRLF line ends. The
 * third gives the working directory: the one passed in, or else the target's folder, or else none.
 */
#include "system/shortcut_text.h"

#include <gtest/gtest.h>

TEST(IsWebAddress, FirstFourCharactersAreExactlyHttp)
{
    // Only the first four characters count, so "httpfoo" is a web address while upper case, mixed
    // case and a later "http" are not.
    struct Case {
        const char* name;
        const wchar_t* target;
        bool web;
    } const cases[] = {
        {"https address", L"https://vexo.example/", true},
        {"http address", L"http://vexo.example/", true},
        {"exactly http", L"http", true},
        {"http without a scheme separator", L"httpfoo", true},
        {"upper case", L"HTTP://vexo.example/", false},
        {"mixed case", L"Http://vexo.example/", false},
        {"three letters", L"htt", false},
        {"empty", L"", false},
        {"program path", L"C:\\Program Files\\Vexo\\vexo.exe", false},
        {"http later in the text", L"C:\\http\\x.exe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isWebAddress(c.target), c.web);
    }
}

TEST(InternetShortcutText, SectionThenAddressWithCrLf)
{
    EXPECT_EQ(internetShortcutText(L"https://vexo.example/a?b=1"),
              L"[InternetShortcut]\r\nURL=https://vexo.example/a?b=1\r\n");
    EXPECT_EQ(internetShortcutText(L""), L"[InternetShortcut]\r\nURL=\r\n");
}

TEST(ShortcutWorkingDirectory, GivenElseTargetDirectoryElseNone)
{
    // The folder is the target up to, but not including, its last slash or backslash. A drive root
    // keeps no separator, as "D:" shows, and a target with no separator gives no directory.
    struct Case {
        const char* name;
        const wchar_t* target;
        const wchar_t* given;
        std::optional<std::wstring> expected;
    } const cases[] = {
        {"given wins", L"D:\\A\\b.exe", L"E:\\Work\\", L"E:\\Work\\"},
        {"derived from a backslash", L"D:\\A\\b.exe", L"", L"D:\\A"},
        {"derived from the last separator", L"D:\\A\\B\\c.exe", L"", L"D:\\A\\B"},
        {"derived from a slash", L"D:/A/b.exe", L"", L"D:/A"},
        {"last of mixed separators", L"D:\\A/B\\c.exe", L"", L"D:\\A/B"},
        {"drive root", L"D:\\b.exe", L"", L"D:"},
        {"no separator", L"notepad.exe", L"", std::nullopt},
        {"empty target", L"", L"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortcutWorkingDirectory(c.target, c.given), c.expected);
    }
}
