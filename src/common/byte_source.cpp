#include "common/byte_source.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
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

ByteSource fileSource(const std::filesystem::path& path)
{
    // Shared: a std::function must be copyable, the stream is not.
    auto stream = std::make_shared<std::ifstream>();
    return [stream, path, opened = false](std::uint8_t* buffer, std::size_t size) mutable -> std::size_t {
        if (!opened) {
            opened = true;
            stream->open(path, std::ios::binary);
            // Raises the stream failure at once when the file did not open.
            stream->exceptions(std::ios::failbit | std::ios::badbit);
            // From here on only a broken stream is an error: the end of the
            // file sets the failed state too.
            stream->exceptions(std::ios::badbit);
        }
        if (stream->eof()) return 0;
        stream->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(stream->gcount());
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
