#include "common/byte_source.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <sstream>

std::vector<std::uint8_t> readWholeSource(const ByteSource& source)
{
    constexpr std::size_t chunk = 64 * 1024;
    std::vector<std::uint8_t> bytes;
    std::size_t filled = 0;
    while (true) {
        bytes.resize(filled + chunk);
        const std::size_t got = source(bytes.data() + filled, chunk);
        if (got == 0) break;
        filled += got;
    }
    bytes.resize(filled);
    return bytes;
}

ByteSource memorySource(std::span<const std::uint8_t> bytes)
{
    return [bytes, offset = std::size_t{0}](std::uint8_t* buffer, std::size_t size) mutable {
        const std::size_t count = std::min(size, bytes.size() - offset);
        if (count > 0) std::memcpy(buffer, bytes.data() + offset, count);
        offset += count;
        return count;
    };
}

void throwReadFailure()
{
    std::istringstream failing;
    failing.exceptions(std::ios::badbit);
    failing.setstate(std::ios::badbit);
    // Unreachable: setstate has thrown. Kept for the compiler's sake.
    throw std::ios_base::failure("read failure");
}
