#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

// Where extraction reads the bundle from, front to back and once: fills the
// buffer with up to `size` next bytes and returns how many it gave, 0 at the
// end. A read that fails throws; the reader passes that exception on as it is.
using BundleSource = std::function<std::size_t(std::uint8_t* buffer, std::size_t size)>;

// The file at `path`, opened at the first read. A file that cannot be opened
// or read raises the standard stream failure (std::ios_base::failure).
BundleSource fileSource(const std::filesystem::path& path);

// Bytes in memory; they must outlive the source.
BundleSource memorySource(std::span<const std::uint8_t> bytes);
