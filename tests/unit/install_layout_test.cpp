#include "app/install_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_paths.h"

namespace {

TEST(ProductExecutablePath, LowerCasesOnlyAsciiLettersOfTheName)
{
    struct Case {
        const char* name;
        const char* productName;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"built-in name", "Vexo", "C:\\Program Files\\Vexo\\vexo.exe"},
        {"mixed case", "VeXo PRO", "C:\\Program Files\\Vexo\\vexo pro.exe"},
        {"digits and signs stay", "Vexo-2_X", "C:\\Program Files\\Vexo\\vexo-2_x.exe"},
        {"UTF-8 bytes stay", "\xC3\x9C" "ber", "C:\\Program Files\\Vexo\\\xC3\x9C" "ber.exe"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(productExecutablePath("C:\\Program Files\\Vexo\\", c.productName), c.expected) << c.name;
}

TEST(InstalledBytes, CountsEveryFileInEveryFolder)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "bin" / "deep");
    std::filesystem::create_directories(dir / "empty");
    writeText(dir / "a.txt", std::string(1000, 'a'));
    writeText(dir / "bin" / "b.bin", std::string(2048, 'b'));
    writeText(dir / "bin" / "deep" / "c.bin", std::string(1, 'c'));
    EXPECT_EQ(installedBytes(dir.path()), 1000u + 2048u + 1u);
}

TEST(InstalledBytes, IsZeroForAnEmptyOrMissingFolder)
{
    TempDir dir;
    EXPECT_EQ(installedBytes(dir.path()), 0u);
    EXPECT_EQ(installedBytes(dir / "missing"), 0u);
}

}  // namespace
