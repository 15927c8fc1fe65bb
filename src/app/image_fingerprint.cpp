#include "app/image_fingerprint.h"

namespace {

// Offsets of the PE format: the DOS header names where the "PE\0\0"
// signature stands; the file header follows it, then the optional header,
// whose fields used here stand at the same offsets in PE32 and PE32+.
constexpr std::size_t peOffsetField = 0x3C;
constexpr std::size_t fileHeaderSize = 20;
constexpr std::size_t timeDateStampInFileHeader = 4;
constexpr std::size_t sizeOfCodeInOptionalHeader = 4;
constexpr std::size_t entryPointInOptionalHeader = 16;
constexpr std::size_t sizeOfImageInOptionalHeader = 56;
constexpr std::size_t checkSumInOptionalHeader = 64;
constexpr std::uint16_t pe32Magic = 0x10B;
constexpr std::uint16_t pe32PlusMagic = 0x20B;

std::uint32_t littleEndian(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;) value = (value << 8) | bytes[offset + i];
    return value;
}

}  // namespace

std::optional<ImageFingerprint> imageFingerprint(std::span<const std::uint8_t> headers)
{
    if (headers.size() < peOffsetField + 4 || headers[0] != 'M' || headers[1] != 'Z') return std::nullopt;
    const std::size_t pe = littleEndian(headers, peOffsetField, 4);
    const std::size_t optional = pe + 4 + fileHeaderSize;
    if (pe > headers.size() || headers.size() - pe < 4 + fileHeaderSize + checkSumInOptionalHeader + 4)
        return std::nullopt;
    if (littleEndian(headers, pe, 4) != 0x00004550) return std::nullopt;  // "PE\0\0"
    const std::uint32_t magic = littleEndian(headers, optional, 2);
    if (magic != pe32Magic && magic != pe32PlusMagic) return std::nullopt;
    return ImageFingerprint{
        .timeDateStamp = littleEndian(headers, pe + 4 + timeDateStampInFileHeader, 4),
        .sizeOfCode = littleEndian(headers, optional + sizeOfCodeInOptionalHeader, 4),
        .addressOfEntryPoint = littleEndian(headers, optional + entryPointInOptionalHeader, 4),
        .sizeOfImage = littleEndian(headers, optional + sizeOfImageInOptionalHeader, 4),
        .checkSum = littleEndian(headers, optional + checkSumInOptionalHeader, 4),
    };
}
