// A package index arrives from the server before anything has checked that
// it belongs to the package. Its signature is checked first, but the reader
// must hold up against any bytes all the same (a publisher's tool may be
// wrong), and whatever it accepts must place every file's data inside the
// package, in order, and read back the same once written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "bundle/package_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PackageIndex index;
    try {
        index = readPackageIndex(std::span<const std::uint8_t>(data, size));
    } catch (const std::runtime_error&) {
        return 0;
    }
    const std::uint64_t payloadLength = index.packageLength - signatureSize;
    std::uint64_t end = 0;
    for (const IndexEntry& entry : index.entries) {
        if (!entry.isFile()) continue;
        if (entry.dataOffset < end || entry.dataOffset + entry.dataLength > payloadLength) std::abort();
        end = entry.dataOffset + entry.dataLength;
    }
    if (!(readPackageIndex(packageIndexPayload(index)) == index)) std::abort();
    return 0;
}
