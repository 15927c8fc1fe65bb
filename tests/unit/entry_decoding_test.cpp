// Entry decoding: the status codes and the bytes that come out, for entries
// built here with mksetup's own encoder and then altered byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/bundle_writer.h"
#include "bundle/entry_decoding.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Text with random bytes strewn in: compressible, but not trivially.
Bytes mixedBytes(std::size_t size, unsigned seed)
{
    // About one draw in sixteen adds a random byte and the rest add whole words, giving repeats to
    // compress and literals to code; the last word may overshoot, so the result is cut to size.
    static constexpr std::string_view words[] = {"install ", "package ", "entry ", "folder ", "\r\n", "0123456789"};
    std::mt19937 random(seed);
    Bytes bytes;
    bytes.reserve(size + 16);
    while (bytes.size() < size) {
        if (random() % 16 == 0) {
            bytes.push_back(static_cast<std::uint8_t>(random()));
        } else {
            const std::string_view word = words[random() % std::size(words)];
            bytes.insert(bytes.end(), word.begin(), word.end());
        }
    }
    bytes.resize(size);
    return bytes;
}

void setDeclaredSize(Bytes& data, std::uint64_t size)
{
    // Writes size into the eight bytes after the properties, least significant byte first; this is
    // how the tests alter the declared uncompressed size.
    for (std::size_t i = 0; i < 8; ++i) data[entryPropertiesSize + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

Bytes prefix(const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)); }

// One 20000-byte sample from a fixed seed, so every run decodes the same content.
const Bytes content = mixedBytes(20000, 1);

struct DecodingCase {
    std::string name;
    // Called inside each test, so every case encodes and alters its own fresh copy.
    std::function<Bytes()> entryData;
    int status;
    Bytes expected;  // the bytes that must come out, failure or not
};

// Lets gtest print a case by its name.
std::ostream& operator<<(std::ostream& out, const DecodingCase& c) { return out << c.name; }

Bytes knownSize() { return encodeEntryData(content, EntrySize::known); }
Bytes unknownSize() { return encodeEntryData(content, EntrySize::unknown); }

// Twelve bytes or fewer leave the header incomplete; with a known size, a stream ending short of
// it gives 6 and keeps what was decoded; with an unknown size, a missing end marker gives 1;
// properties byte 225 gives 4 while 224 passes; a non-zero first stream byte gives 1. A declared
// size, even 0, bounds the output, an end marker before it still ends with 0, and trailing bytes
// are ignored.
const DecodingCase decodingCases[] = {
    {"known_size", knownSize, 0, content},
    {"unknown_size", unknownSize, 0, content},
    {"empty_input", [] { return Bytes{}; }, entryStatusHeaderIncomplete, {}},
    {"twelve_bytes", [] { return prefix(knownSize(), 12); }, entryStatusHeaderIncomplete, {}},
    {"twelve_bytes_of_unknown_size", [] { return prefix(unknownSize(), 12); }, entryStatusHeaderIncomplete, {}},
    {"header_only_known_size", [] { return prefix(knownSize(), 13); }, 6, {}},
    {"four_stream_bytes_known_size", [] { return prefix(knownSize(), 17); }, 6, {}},
    {"header_only_unknown_size", [] { return prefix(unknownSize(), 13); }, 1, {}},
    {"known_size_zero",
     [] {
         Bytes data = knownSize();
         setDeclaredSize(data, 0);
         return data;
     },
     0, {}},
    {"empty_file_known_size", [] { return encodeEntryData(Bytes{}, EntrySize::known); }, 0, {}},
    {"empty_file_unknown_size", [] { return encodeEntryData(Bytes{}, EntrySize::unknown); }, 0, {}},
    {"end_marker_before_declared_size",
     [] {
         Bytes data = unknownSize();
         setDeclaredSize(data, content.size() + 1000);
         return data;
     },
     0, content},
    {"declared_size_beyond_content_without_end_marker",
     [] {
         Bytes data = knownSize();
         setDeclaredSize(data, content.size() + 1000);
         return data;
     },
     6, content},
    {"declared_size_smaller_than_content",
     [] {
         Bytes data = knownSize();
         setDeclaredSize(data, 1234);
         return data;
     },
     0, prefix(content, 1234)},
    {"bytes_after_the_stream_ignored",
     [] {
         Bytes data = knownSize();
         data.insert(data.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
         return data;
     },
     0, content},
    {"bytes_after_the_end_marker_ignored",
     [] {
         Bytes data = unknownSize();
         data.insert(data.end(), 100, 0xAB);
         return data;
     },
     0, content},
    {"properties_225_known_size",
     [] {
         Bytes data = knownSize();
         data[0] = 225;
         return data;
     },
     4, {}},
    {"properties_225_unknown_size",
     [] {
         Bytes data = unknownSize();
         data[0] = 225;
         return data;
     },
     4, {}},
    {"properties_224_is_valid_known_size",
     [] {
         Bytes data = encodeEntryData(Bytes{}, EntrySize::known);
         data[0] = 224;
         return data;
     },
     0, {}},
    {"first_stream_byte_not_zero_known_size",
     [] {
         Bytes data = knownSize();
         data[entryHeaderSize] = 1;
         return data;
     },
     1, {}},
    {"first_stream_byte_not_zero_unknown_size",
     [] {
         Bytes data = unknownSize();
         data[entryHeaderSize] = 1;
         return data;
     },
     1, {}},
};

class EntryDecoding : public testing::TestWithParam<DecodingCase> {};

TEST_P(EntryDecoding, GivesStatusAndBytes)
{
    // Bytes are compared on failure too, so dropping the partial output fails a case.
    const DecodedEntry decoded = decodeEntryData(GetParam().entryData());
    EXPECT_EQ(decoded.status, GetParam().status);
    EXPECT_TRUE(decoded.bytes == GetParam().expected) << "got " << decoded.bytes.size() << " bytes, expected "
                                                      << GetParam().expected.size();
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryDecoding, testing::ValuesIn(decodingCases),
                         [](const auto& info) { return info.param.name; });

// Cut anywhere before its end marker, an unknown-size stream is refused,
// and what came out before the cut is exactly the start of the file.
TEST(EntryDecodingUnknownSize, CutBeforeTheEndMarkerIsCorrupt)
{
    const Bytes whole = encodeEntryData(content, EntrySize::unknown);
    // Cuts from one byte to half the stream all give status 1, and whatever came out must match
    // the start of the content.
    for (const std::size_t cut : {std::size_t{1}, std::size_t{5}, std::size_t{12}, whole.size() / 2}) {
        const DecodedEntry decoded = decodeEntryData(prefix(whole, whole.size() - cut));
        EXPECT_EQ(decoded.status, 1) << "cut " << cut;
        ASSERT_LE(decoded.bytes.size(), content.size()) << "cut " << cut;
        EXPECT_TRUE(decoded.bytes == prefix(content, decoded.bytes.size())) << "cut " << cut;
    }
}

// Megabytes through a dictionary of 64 KiB: the dictionary wraps many times
// and every 64 KiB pass must land in order.
TEST(EntryDecodingUnknownSize, SeveralMegabytesArriveWholeAndInOrder)
{
    const Bytes large = mixedBytes(3 * 1024 * 1024 + 12345, 2);
    // Over 3 MiB a 4096-byte dictionary wraps more than 700 times and a 64 KiB one about 48 times;
    // decodeUnknownSize is called directly, not through decodeEntryData.
    for (const std::uint32_t dictionary : {std::uint32_t{4096}, std::uint32_t{64 * 1024}}) {
        const Bytes data = encodeEntryData(large, EntrySize::unknown, dictionary);
        const DecodedEntry decoded = decodeUnknownSize(data);
        EXPECT_EQ(decoded.status, 0) << "dictionary " << dictionary;
        EXPECT_TRUE(decoded.bytes == large) << "dictionary " << dictionary << ": got " << decoded.bytes.size();
    }
}

TEST(EntryDecodingKnownSize, SeveralMegabytesArriveWhole)
{
    const Bytes large = mixedBytes(2 * 1024 * 1024 + 7, 3);
    const DecodedEntry decoded = decodeEntryData(encodeEntryData(large, EntrySize::known, 4096));
    EXPECT_EQ(decoded.status, 0);
    EXPECT_TRUE(decoded.bytes == large);
}

TEST(EntryDecodingKnownSize, UnallocatableDeclaredSizeRaisesBadAlloc)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer ends the process where operator new would throw std::bad_alloc";
#endif
    // The decoder allocates for the declared size, so 2^62 or one below unknownUncompressedSize
    // must surface as std::bad_alloc rather than a status.
    for (const std::uint64_t size : {std::uint64_t{1} << 62, unknownUncompressedSize - 1}) {
        Bytes data = encodeEntryData(content, EntrySize::known);
        setDeclaredSize(data, size);
        EXPECT_THROW(decodeEntryData(data), std::bad_alloc) << size;
    }
}

}  // namespace
