#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The values of one registry key as they were read, so that the key can be
// written back exactly: an upgrade keeps the previous version's uninstall
// entry this way, in a file beside the copy of its files, until the new
// version is in place.

struct RegistryValue {
    std::wstring name;  // UTF-16 code units; the key's default value has an empty name
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;

    bool operator==(const RegistryValue&) const = default;
};

// The values as bytes: a fixed header, then for each value its name's
// length and UTF-16LE code units, its type, its data's length and data, all
// numbers 32-bit little-endian.
std::vector<std::uint8_t> encodeRegistryValues(const std::vector<RegistryValue>& values);

// The values of bytes that encodeRegistryValues wrote; nothing when they are
// not such bytes (another header, cut short, lengths beyond the end).
std::optional<std::vector<RegistryValue>> decodeRegistryValues(std::span<const std::uint8_t> bytes);
