#pragma once

// Entry data may declare any size, and decoding allocates what it declares:
// the output buffer of a known size, the dictionary of an unknown one. The
// fuzz targets skip inputs that declare more than a fuzzing process may
// allocate, so that only allocations beyond the declared sizes are findings.
#include <cstdint>
#include <span>

#include "bundle/entry_decoding.h"

inline constexpr std::uint64_t fuzzAllocationLimit = 64 * 1024 * 1024;

inline bool declaresTooMuch(std::span<const std::uint8_t> data)
{
    if (data.size() < entryHeaderSize) return false;
    std::uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = size << 8 | data[entryPropertiesSize + i];
    const std::uint32_t dictionary = data[1] | data[2] << 8 | data[3] << 16 | std::uint32_t{data[4]} << 24;
    return size == unknownUncompressedSize ? dictionary > fuzzAllocationLimit : size > fuzzAllocationLimit;
}
