/*
 * Checks how a module path splits into a directory and a base name, and that isUninstallerName
 * accepts only the exact base name "unins000".
 */
#include "app/module_names.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    const char* name;
    std::wstring path;
    std::wstring directory;
    std::wstring baseName;
};

TEST(ModuleNames, DirectoryAndBaseNameOfAPath)
{
    // Both "\" and "/" separate, and the last of either counts. With no separator the directory is
    // the whole path, and the base name drops only the text after its last dot.
    const PathCase cases[] = {
        {"installer", L"D:\\Downloads\\setup.exe", L"D:\\Downloads", L"setup"},
        {"only the last extension goes", L"D:\\Downloads\\setup.beta.exe", L"D:\\Downloads", L"setup.beta"},
        {"a.b.exe", L"C:\\a.b.exe", L"C:", L"a.b"},
        {"no extension", L"C:\\Tools\\setup", L"C:\\Tools", L"setup"},
        {"dots in the folder only", L"C:\\v1.2\\setup", L"C:\\v1.2", L"setup"},
        {"uninstaller copy", L"C:\\Program Files\\Vexo\\unins000.exe", L"C:\\Program Files\\Vexo", L"unins000"},
        {"forward slashes", L"Z:/tmp/run/setup.exe", L"Z:/tmp/run", L"setup"},
        {"mixed separators, last one counts", L"C:\\a/b\\setup.exe", L"C:\\a/b", L"setup"},
        {"no separator", L"setup.exe", L"setup.exe", L"setup"},
        {"empty path", L"", L"", L""},
        {"non-ASCII", L"C:\\Загрузки\\устан.exe", L"C:\\Загрузки", L"устан"},
    };
    // For "C:\a.b.exe" the directory is "C:" with no trailing separator, and the base name "a.b"
    // keeps its inner dot.
    for (const PathCase& c : cases) {
        EXPECT_EQ(directoryOfPath(c.path), c.directory) << c.name;
        EXPECT_EQ(baseNameOfPath(c.path), c.baseName) << c.name;
    }
}

struct ModeCase {
    const char* name;
    std::wstring path;
    bool uninstaller;
};

TEST(ModuleNames, OnlyTheExactUninstallerNameUninstalls)
{
    const ModeCase cases[] = {
        {"unins000.exe", L"C:\\P\\unins000.exe", true},
        {"without extension", L"C:\\P\\unins000", true},
        {"capital U installs", L"C:\\P\\Unins000.exe", false},
        {"extra extension installs", L"C:\\P\\unins000.x.exe", false},
        {"other number installs", L"C:\\P\\unins001.exe", false},
        {"installer", L"C:\\P\\setup.exe", false},
    };
    // The comparison is case-sensitive and runs after the extension is stripped, so "unins000"
    // with or without ".exe" uninstalls, while "Unins000.exe" or "unins000.x.exe" installs.
    for (const ModeCase& c : cases) EXPECT_EQ(isUninstallerName(baseNameOfPath(c.path)), c.uninstaller) << c.name;
}

}  // namespace
