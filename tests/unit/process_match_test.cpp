/*
 * Checks executablePrefix and isInDirectory. executablePrefix lower-cases a directory and gives it
 * exactly one trailing backslash. isInDirectory tests whether a path begins with such a prefix,
 * ignoring letter case.
 */
#include "system/process_match.h"

#include <gtest/gtest.h>

TEST(ExecutablePrefix, LowerCaseWithOneTrailingBackslash)
{
    struct Case {
        const char* name;
        const wchar_t* directory;
        const wchar_t* prefix;
    } const cases[] = {
        {"with backslash", L"D:\\Apps\\Tool\\", L"d:\\apps\\tool\\"},
        {"without backslash", L"D:\\Apps\\Tool", L"d:\\apps\\tool\\"},
        {"already lower case", L"c:\\x\\", L"c:\\x\\"},
        {"empty stays empty", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(executablePrefix(c.directory), c.prefix);
    }
}

TEST(IsInDirectory, PathBeginsWithPrefixIgnoringCase)
{
    // The prefix ends in a backslash, so neither "Tool2" nor the folder path "D:\Apps\Tool", which
    // lacks that backslash, matches.
    const std::wstring tool = executablePrefix(L"D:\\Apps\\Tool");
    struct Case {
        const char* name;
        const wchar_t* path;
        bool inside;
    } const cases[] = {
        {"directly inside", L"D:\\Apps\\Tool\\x.exe", true},
        {"in a sub-folder", L"d:\\apps\\tool\\bin\\x.exe", true},
        {"other letter case", L"D:\\APPS\\TOOL\\X.EXE", true},
        {"name only begins the same", L"D:\\Apps\\Tool2\\x.exe", false},
        {"the folder itself", L"D:\\Apps\\Tool", false},
        {"parent folder", L"D:\\Apps\\x.exe", false},
        {"other drive", L"C:\\Apps\\Tool\\x.exe", false},
        {"empty path", L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isInDirectory(c.path, tool), c.inside);
    }
}

TEST(IsInDirectory, EmptyDirectoryContainsNothing)
{
    // An empty directory keeps an empty prefix, and an empty prefix matches no path at all rather
    // than every path.
    EXPECT_FALSE(isInDirectory(L"C:\\Windows\\system32\\services.exe", executablePrefix(L"")));
    EXPECT_FALSE(isInDirectory(L"", L""));
}
