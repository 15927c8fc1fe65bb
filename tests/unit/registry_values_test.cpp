/*
 * Checks the registry value encoder and decoder against each other. A list, empty or not, must
 * come back equal after a round trip. An empty buffer, a changed header, a cut-off buffer or a
 * length that reaches past the end must decode to nothing at all.
 */
#include "system/registry_values.h"

#include <gtest/gtest.h>

namespace {

// Holds four values of three types. The decoder must keep their order, because the comparison
// below is of whole vectors.
const std::vector<RegistryValue> entry = {
    {L"DisplayName", 1, {'V', 0, 'e', 0, 'x', 0, 'o', 0, 0, 0}},
    {L"EstimatedSize", 4, {0x2A, 0x01, 0, 0}},
    {L"", 1, {}},                          // the default value, empty
    {L"Gr\u00fc\u00dfe", 3, {0xFF, 0x00}},  // a name beyond ASCII, binary data
};

}  // namespace

TEST(RegistryValues, WhatIsEncodedDecodesToTheSameValues)
{
    for (const auto& values : {std::vector<RegistryValue>{}, entry}) {
        const std::optional<std::vector<RegistryValue>> decoded = decodeRegistryValues(encodeRegistryValues(values));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, values);
    }
}

TEST(RegistryValues, BytesOfAnythingElseDecodeToNothing)
{
    const std::vector<std::uint8_t> whole = encodeRegistryValues(entry);
    std::vector<std::uint8_t> otherHeader = whole;
    otherHeader[0] = 'X';
    std::vector<std::uint8_t> dataBeyondTheEnd = encodeRegistryValues({{L"A", 4, {1, 2, 3, 4}}});
    dataBeyondTheEnd[dataBeyondTheEnd.size() - 8] = 5;  // the data's length, one more than there is
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } const cases[] = {
        {"nothing", {}},
        {"another header", otherHeader},
        {"cut in the last value's data", {whole.begin(), whole.end() - 1}},
        {"cut in a length", {whole.begin(), whole.begin() + 22}},
        {"a length beyond the end", dataBeyondTheEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty optional reads as false, so a decoded list fails the check here even when that
        // list is empty.
        EXPECT_FALSE(decodeRegistryValues(c.bytes));
    }
}
