/*
 * Tests how startup paths are built. The configuration and package sources lie beside the
 * executable and carry the product name only when it has at least three characters. In uninstaller
 * mode the configuration source takes a fixed name. The work copies always take fixed names in the
 * work directory. The install directory is the program files folder joined with the product name,
 * ending in exactly one backslash.
 */
#include "app/startup_paths.h"

#include <gtest/gtest.h>

namespace {

struct PathsCase {
    const char* name;
    std::wstring productName;
    bool uninstallerMode;
    std::wstring configSource;
    std::wstring packageSource;
};

TEST(StartupPaths, SourcesBesideTheExecutableAndWorkCopiesInTheWorkDirectory)
{
    const std::wstring moduleDirectory = L"D:\\Downloads";
    // The work directory already ends in a backslash, and the expected work paths show that it is
    // not doubled.
    const std::wstring workDirectory = L"C:\\Temp\\setup\\";
    // In uninstaller mode only the configuration source changes; the package source keeps its name
    // based on the product.
    const PathsCase cases[] = {
        {"installer", L"Vexo", false, L"D:\\Downloads\\Vexo-setup.dat", L"D:\\Downloads\\Vexo-setup.pak"},
        {"uninstaller", L"Vexo", true, L"D:\\Downloads\\unins000.dat", L"D:\\Downloads\\Vexo-setup.pak"},
        {"three characters carry the name", L"Vex", false, L"D:\\Downloads\\Vex-setup.dat",
         L"D:\\Downloads\\Vex-setup.pak"},
        {"two characters are left out", L"Vx", false, L"D:\\Downloads\\setup.dat", L"D:\\Downloads\\setup.pak"},
        {"empty name is left out", L"", false, L"D:\\Downloads\\setup.dat", L"D:\\Downloads\\setup.pak"},
    };
    for (const PathsCase& c : cases) {
        const StartupPaths paths = buildStartupPaths(moduleDirectory, workDirectory, c.productName, c.uninstallerMode);
        EXPECT_EQ(paths.configSourcePath, c.configSource) << c.name;
        EXPECT_EQ(paths.packageSourcePath, c.packageSource) << c.name;
        EXPECT_EQ(paths.configWorkPath, L"C:\\Temp\\setup\\setup.dat") << c.name;
        EXPECT_EQ(paths.packageWorkPath, L"C:\\Temp\\setup\\setup.pak") << c.name;
        EXPECT_EQ(paths.packageIndexWorkPath, L"C:\\Temp\\setup\\setup.idx") << c.name;
        EXPECT_EQ(paths.packagePiecesWorkPath, L"C:\\Temp\\setup\\setup.pieces") << c.name;
    }
}

struct InstallDirCase {
    const char* name;
    std::wstring programFiles;
    std::wstring productName;
    std::wstring installDir;
};

TEST(StartupPaths, InstallDirectoryEndsInOneBackslash)
{
    // The non-ASCII case shows that the product name is used exactly as given.
    const InstallDirCase cases[] = {
        {"folder from the system", L"C:\\Program Files", L"Vexo", L"C:\\Program Files\\Vexo\\"},
        // The fallback already ends in a backslash: it is not doubled.
        {"fallback folder", L"C:\\Program Files\\", L"Vexo", L"C:\\Program Files\\Vexo\\"},
        {"other drive", L"D:\\Programme", L"Vexo", L"D:\\Programme\\Vexo\\"},
        {"non-ASCII name", L"C:\\Program Files", L"Véxo Ünïcode", L"C:\\Program Files\\Véxo Ünïcode\\"},
    };
    for (const InstallDirCase& c : cases)
        EXPECT_EQ(installDirectoryFor(c.programFiles, c.productName), c.installDir) << c.name;
}

}  // namespace
