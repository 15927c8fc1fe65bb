#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The data of a file entry: the 13-byte header of an .lzma file (properties
// byte, dictionary size, uncompressed size) followed by the raw LZMA1 stream.
inline constexpr std::size_t entryHeaderSize = 13;
inline constexpr std::size_t entryPropertiesSize = 5;
inline constexpr std::uint64_t unknownUncompressedSize = ~std::uint64_t{0};

// Status codes: 0 to 11 are the LZMA SDK's own result codes (SZ_OK,
// SZ_ERROR_DATA, ...), which reach the user in error messages; 100 is ours.
inline constexpr int entryStatusHeaderIncomplete = 100;

struct DecodedEntry {
    int status = 0;
    // The file's bytes on success; on failure whatever came out before it.
    std::vector<std::uint8_t> bytes;
};

// Decodes an entry of known size in one decoder call straight into a buffer
// of the declared size (which doubles as the dictionary), or hands an entry
// of unknown size to decodeUnknownSize. Throws std::bad_alloc when the
// declared size cannot be allocated; every other failure is a status.
DecodedEntry decodeEntryData(std::span<const std::uint8_t> data);

// Decodes an entry whose stream must end with an end marker, through the
// stream's own dictionary in passes of at most 64 KiB.
DecodedEntry decodeUnknownSize(std::span<const std::uint8_t> data);

// The size the entry's header declares; nothing for an entry of unknown
// size or data too short to hold a header.
std::optional<std::uint64_t> declaredEntrySize(std::span<const std::uint8_t> data);

// The bytes the entry becomes once decoded, without keeping them: the size
// its header declares, or, for an entry of unknown size, what its stream
// decodes to (up to where a broken stream fails). 0 for data too short to
// hold a header.
std::uint64_t decodedEntrySize(std::span<const std::uint8_t> data);
