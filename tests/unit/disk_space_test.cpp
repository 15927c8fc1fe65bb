// The space unpacking needs, and where Setup looks for it when the
// installation folder does not exist yet.
#include "common/disk_space.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

TEST(SpaceNeededToUnpack, IsTheFilesAndATenthMore)
{
    EXPECT_EQ(spaceNeededToUnpack(0), 0u);
    EXPECT_EQ(spaceNeededToUnpack(1), 2u);  // the tenth rounded up
    EXPECT_EQ(spaceNeededToUnpack(100 * MiB), 110 * MiB);
    EXPECT_EQ(spaceNeededToUnpack(UINT64_MAX - 10), UINT64_MAX);
}

TEST(EnclosingFolder, WalksUpToTheDrive)
{
    struct Case {
        const wchar_t* folder;
        const wchar_t* expected;
    } const cases[] = {
        {L"C:\\Program Files\\Vexo\\", L"C:\\Program Files\\"},
        {L"C:\\Program Files\\Vexo", L"C:\\Program Files\\"},
        {L"C:\\Program Files\\", L"C:\\"},
        {L"C:\\", L""},
        {L"C:", L""},
        {L"\\\\server\\share\\Vexo\\", L"\\\\server\\share\\"},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(enclosingFolder(c.folder), c.expected);
}

}  // namespace
