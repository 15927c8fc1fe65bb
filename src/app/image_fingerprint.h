#pragma once

#include <cstdint>
#include <optional>
#include <span>

// A few fields of a program's PE headers that tell one build from another
// and that the loader leaves as they are, so the headers of the running image
// in memory and those of its file on disk give the same fingerprint exactly
// when the file is the program that runs.
struct ImageFingerprint {
    std::uint32_t timeDateStamp = 0;
    std::uint32_t sizeOfCode = 0;
    std::uint32_t addressOfEntryPoint = 0;
    std::uint32_t sizeOfImage = 0;
    std::uint32_t checkSum = 0;
    bool operator==(const ImageFingerprint&) const = default;
};

// Reads the fingerprint from the first bytes of an image (a file's first
// bytes, or the headers of a loaded module). Nothing when they hold no
// complete PE headers.
std::optional<ImageFingerprint> imageFingerprint(std::span<const std::uint8_t> headers);
