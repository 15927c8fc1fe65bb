// The names of the private work folders, and how a run tells them from any
// other folder in the system's temporary folder.
#include "system/work_folder_names.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

TEST(UnpredictableName, IsThePrefixAndTheBytesInHex)
{
    std::array<std::uint8_t, unpredictablePartBytes> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 17);
    const std::wstring name = unpredictableNameFrom(L"setup-", bytes);
    EXPECT_EQ(name, L"setup-00112233445566778899aabbccddeeff");
    EXPECT_TRUE(isUnpredictableName(name, L"setup-"));
}

TEST(IsUnpredictableName, AcceptsOnlyThePrefixAndThirtyTwoHexDigits)
{
    struct Case {
        const wchar_t* name;
        bool expected;
    } const cases[] = {
        {L"setup-0123456789abcdef0123456789abcdef", true},
        {L"unins000-0123456789abcdef0123456789abcdef", false},  // another prefix
        {L"setup-0123456789abcdef0123456789abcde", false},      // 31 digits
        {L"setup-0123456789abcdef0123456789abcdef0", false},    // 33 digits
        {L"setup-0123456789ABCDEF0123456789ABCDEF", false},     // never written in upper case
        {L"setup-0123456789abcdef0123456789abcdeg", false},
        {L"Setup-0123456789abcdef0123456789abcdef", false},
        {L"setup", false},
        {L"xsetup-0123456789abcdef0123456789abcdef", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isUnpredictableName(c.name, L"setup-"), c.expected) << c.name;
}

}  // namespace
