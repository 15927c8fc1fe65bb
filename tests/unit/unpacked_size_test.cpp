// The size a package's files take once unpacked, read before anything is
// written: what its entries declare, what entries of unknown size decode to,
// and the errors of a package that is no bundle.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bundle/bundle_writer.h"
#include "bundle/entry_decoding.h"
#include "bundle/unpacked_size.h"
#include "common/byte_source.h"

using nlohmann::json;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

// Reads the total size declared by a payload's file entries from an in-memory byte source.
std::uint64_t sizeOfPayload(const Bytes& payload) { return declaredUnpackedSize(memorySource(payload)); }

std::uint64_t sizeOfEntries(json entries) { return sizeOfPayload(bundlePayload(std::move(entries), "1.0")); }

// Overwrites the 8 bytes after the entry properties with size, least significant byte first, so a
// tiny encoded entry can claim any unpacked size. Example: 3'000'000'000 = 0xB2D05E00 is written
// as 00 5E D0 B2 00 00 00 00. The data must hold at least entryPropertiesSize + 8 bytes.
Bytes withDeclaredSize(Bytes data, std::uint64_t size)
{
    for (std::size_t i = 0; i < 8; ++i) data[entryPropertiesSize + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return data;
}

// Builds a file entry whose keys n, t and d carry the name, kind "f" and the data exactly as
// given, so a doctored header reaches the size reader unchanged.
json rawFile(const std::string& name, const Bytes& data) { return {{"n", name}, {"t", "f"}, {"d", json::binary(data)}}; }

TEST(DecodedEntrySize, IsTheDeclaredSizeOrWhatAnUnknownSizeDecodesTo)
{
    const Bytes content = filled(300000, 'x');
    const Bytes known = encodeEntryData(content, EntrySize::known);
    const Bytes unknown = encodeEntryData(content, EntrySize::unknown);
    // For a known size, the header is believed over the stream, so 5'000'000'000 is returned
    // though only 300000 bytes decode. For an unknown size, the data is decoded to count it. A
    // stream cut right after its header yields 0, as does a record shorter than a whole header.
    struct Case {
        const char* name;
        Bytes data;
        std::uint64_t expected;
    } const cases[] = {
        {"known size", known, content.size()},
        {"the declared size, not the stream's", withDeclaredSize(known, 5'000'000'000), 5'000'000'000},
        {"unknown size, counted in passes", unknown, content.size()},
        {"unknown size, stream cut: what came out before",
         Bytes(unknown.begin(), unknown.begin() + entryHeaderSize), 0},
        {"empty file", encodeEntryData(Bytes{}, EntrySize::unknown), 0},
        {"no whole header", Bytes(known.begin(), known.begin() + 12), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(decodedEntrySize(c.data), c.expected) << c.name;
}

TEST(DeclaredUnpackedSize, SumsTheFileEntriesOnly)
{
    // Only entries of kind "f" with data count. The directory, the kind "x" entry and the entry
    // without data add nothing, the unknown-size file adds its decoded 70000, and big.iso adds its
    // declared 3'000'000'000.
    const json entries = {
        directoryEntry("data"),
        fileEntry("data/a.bin", filled(1000, 1)),
        fileEntry("b.bin", filled(70000, 2), EntrySize::unknown),
        fileEntry("empty.txt", Bytes{}),
        {{"n", "other"}, {"t", "x"}, {"d", json::binary(encodeEntryData(filled(5000, 3)))}},
        {{"n", "no-data"}, {"t", "f"}},
        rawFile("big.iso", withDeclaredSize(encodeEntryData(filled(10, 4)), 3'000'000'000)),
    };
    EXPECT_EQ(sizeOfEntries(entries), 1000u + 70000u + 3'000'000'000u);
    EXPECT_EQ(sizeOfEntries(json::array()), 0u);
}

TEST(DeclaredUnpackedSize, StopsAtTheLargestSize)
{
    // Two entries of nearly 2^64 bytes each would overflow the sum, so the result stops at the
    // maximum instead of wrapping.
    const Bytes huge = withDeclaredSize(encodeEntryData(filled(10, 1)), std::numeric_limits<std::uint64_t>::max() - 5);
    EXPECT_EQ(sizeOfEntries({rawFile("a", huge), rawFile("b", huge)}), std::numeric_limits<std::uint64_t>::max());
}

TEST(DeclaredUnpackedSize, RefusesWhatIsNoBundle)
{
    struct Case {
        const char* name;
        Bytes payload;
        std::string message;
    } const cases[] = {
        {"no version", json::to_cbor(json{{"files", json::array()}}), "Invalid bundle file format"},
        {"files not a list", json::to_cbor(json{{"files", 1}, {"version", "1"}}), "Invalid bundle file format"},
        {"entry without a kind", bundlePayload({directoryEntry("a"), {{"n", "b"}}}, "1"),
         "Invalid bundle entry at position 1"},
    };
    // Structural errors raise std::runtime_error with a fixed message, and the entry position
    // counts from 0. Bytes that are not valid CBOR raise nlohmann's parse_error instead.
    for (const Case& c : cases) {
        try {
            sizeOfPayload(c.payload);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.name;
        }
    }
    EXPECT_THROW(sizeOfPayload(Bytes{0xFF, 0x00}), nlohmann::json::parse_error);
}

}  // namespace
