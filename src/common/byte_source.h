#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

// Bytes read in order from wherever they are: a file Setup holds open, a
// buffer. Each call fills up to `size` bytes at `buffer` and returns how many
// it gave; 0 means the end. A read that fails throws (readFailure below), so
// a short source is never mistaken for a complete one.
using ByteSource = std::function<std::size_t(std::uint8_t* buffer, std::size_t size)>;

// Every remaining byte of the source.
std::vector<std::uint8_t> readWholeSource(const ByteSource& source);

// A source over bytes in memory; they must outlive it.
ByteSource memorySource(std::span<const std::uint8_t> bytes);

// A source over the file at `path`, opened at the first read. A file that
// cannot be opened or read raises the standard stream failure, as a file
// stream does.
ByteSource fileSource(const std::filesystem::path& path);

// Raises the failure that a file stream raises when a read fails, with the
// standard library's own text, so a file read through a source reports its
// failure exactly as one read through a stream.
[[noreturn]] void throwReadFailure();
