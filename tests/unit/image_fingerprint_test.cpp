/*
 * Checks imageFingerprint against a 4096-byte page built by imageHeaders. The page holds an "MZ"
 * start, the header offset at 0x3C, the signature at that offset, the fingerprint fields and the
 * image base. Each test copies the page and changes one thing. Readable headers must give exactly
 * expected, and anything incomplete must give an empty optional.
 */
#include "app/image_fingerprint.h"

#include <gtest/gtest.h>

#include <functional>

#include "test_paths.h"

namespace {

// Writes value little-endian, so 0x1450 becomes the bytes 50 14 00 00; offset + 4 must lie within
// bytes.
void put32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The first page of a PE32+ image whose headers start at 0x80, with the
// fingerprint's fields set to recognisable values.
constexpr std::size_t pe = 0x80;
// The 4-byte signature and the 20-byte file header come first, so optional is 0x98.
constexpr std::size_t optional = pe + 24;

Bytes imageHeaders()
{
    Bytes bytes(4096, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put32(bytes, 0x3C, pe);
    put32(bytes, pe, 0x00004550);
    put32(bytes, pe + 8, 0x65432100);  // TimeDateStamp
    bytes[optional] = 0x0B;            // PE32+ magic 0x20B
    bytes[optional + 1] = 0x02;
    put32(bytes, optional + 4, 0x1000);    // SizeOfCode
    put32(bytes, optional + 16, 0x1450);   // AddressOfEntryPoint
    put32(bytes, optional + 24, 0x40000);  // ImageBase (low half): not part of the fingerprint
    put32(bytes, optional + 56, 0x9000);   // SizeOfImage
    put32(bytes, optional + 64, 0xC0FFEE);  // CheckSum
    return bytes;
}

const ImageFingerprint expected{0x65432100, 0x1000, 0x1450, 0x9000, 0xC0FFEE};

TEST(ImageFingerprint, ReadsTheFieldsOfPe32AndPe32PlusHeaders)
{
    EXPECT_EQ(imageFingerprint(imageHeaders()), expected);
    Bytes pe32 = imageHeaders();
    // The same values come out under either magic, so these fields sit at the same offsets in both
    // header kinds.
    pe32[optional + 1] = 0x01;  // magic 0x10B
    EXPECT_EQ(imageFingerprint(pe32), expected);
}

TEST(ImageFingerprint, EachFieldTellsImagesApartAndTheImageBaseDoesNot)
{
    const Bytes original = imageHeaders();
    struct Case {
        const char* name;
        std::size_t offset;
        bool differs;
    } const cases[] = {
        {"time stamp", pe + 8, true},          {"size of code", optional + 4, true},
        {"entry point", optional + 16, true},  {"size of image", optional + 56, true},
        {"checksum", optional + 64, true},     {"image base, moved by the loader", optional + 24, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes other = original;
        // Flips a bit in each field's second byte: the time stamp 0x65432100 becomes 0x65433100
        // and the image base 0x40000 becomes 0x41000.
        other[c.offset + 1] ^= 0x10;
        EXPECT_EQ(imageFingerprint(other) != imageFingerprint(original), c.differs);
    }
}

TEST(ImageFingerprint, BytesWithoutCompleteHeadersGiveNothing)
{
    const auto changed = [](std::function<void(Bytes&)> change) {
        Bytes bytes = imageHeaders();
        change(bytes);
        return bytes;
    };
    // Keeping optional + 66 bytes leaves the checksum two bytes short, and the offset 0xFFFFFFF0
    // points far past the 4096 bytes.
    struct Case {
        const char* name;
        Bytes bytes;
    } const cases[] = {
        {"empty", {}},
        {"no MZ", changed([](Bytes& b) { b[0] = 'X'; })},
        {"no PE signature", changed([](Bytes& b) { b[pe + 1] = 'X'; })},
        {"PE offset beyond the bytes", changed([](Bytes& b) { put32(b, 0x3C, 0xFFFFFFF0); })},
        {"cut before the checksum", changed([](Bytes& b) { b.resize(optional + 66); })},
        {"unknown optional header", changed([](Bytes& b) { b[optional + 1] = 0x03; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(imageFingerprint(c.bytes).has_value());
    }
}

}  // namespace
