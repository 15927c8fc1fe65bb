#include "bundle/bundle_source.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

BundleSource fileSource(const std::filesystem::path& path)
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

BundleSource memorySource(std::span<const std::uint8_t> bytes)
{
    return [rest = bytes](std::uint8_t* buffer, std::size_t size) mutable -> std::size_t {
        const std::size_t count = std::min(size, rest.size());
        if (count != 0) std::memcpy(buffer, rest.data(), count);
        rest = rest.subspan(count);
        return count;
    };
}
