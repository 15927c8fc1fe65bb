#pragma once

// The reference that the streaming pack is held to: the writer it replaced,
// which read every file whole, built the bundle as one JSON tree and let the
// JSON library write it as CBOR. The same folder must give the same bytes.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "bundle/bundle_writer.h"

std::vector<std::uint8_t> packFolderInMemory(const std::filesystem::path& folder, const PackOptions& options);
