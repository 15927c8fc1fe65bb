#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

// Results of writeFileBytes: the state of the output stream after opening
// (100 to 102), or a write or close that failed afterwards (103).
enum WriteFileResult : int {
    writeSucceeded = 0,
    writeNoFileOpen = 100,
    writeStreamBroken = 101,
    writeOpenFailed = 102,
    writeIncomplete = 103,
};

// The whole file. A file that cannot be opened or read raises the standard
// stream failure (std::ios_base::failure).
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);

// Creates the file or cuts an existing one to zero length and writes the
// bytes. Never throws; the result says what went wrong.
int writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
