#pragma once

// The steps of a file entry that extraction and mksetup's listing share, so
// that both fail with the same texts.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bundle/bundle_reader.h"

// The file's bytes, decoded from the entry data. Throws "Unsupported data
// format in bundle for file: NAME" when the entry has no byte string to
// decode, "Decompression failed for file: NAME (Status code: N)" when
// decoding fails, and std::bad_alloc when the declared size cannot be held.
std::vector<std::uint8_t> fileEntryBytes(const BundleEntry& entry);

// Runs the steps of the file entry `name`; any std::exception that they
// raise comes out as "Failed to extract file NAME: " and its text.
template <typename Steps>
decltype(auto) runFileEntrySteps(const std::string& name, Steps&& steps)
{
    try {
        return steps();
    } catch (const std::exception& error) {
        throw std::runtime_error("Failed to extract file " + name + ": " + error.what());
    }
}
