#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

// The bundle is one CBOR item: a map with "files" (the entries, in order)
// and "version". Every entry is a map with "n" (the name), "t" (the kind)
// and, for files, "d" (the entry data, see entry_decoding.h).

// Reads the payload as exactly one CBOR item with no tags. Throws the JSON
// library's parse error for bytes that are not such an item, and
// "Invalid bundle file format" for an item that is not a bundle.
nlohmann::json readBundle(std::span<const std::uint8_t> payload);

enum class EntryKind { directory, file, other };

struct BundleEntry {
    std::string name;  // as written, less one leading "/"
    EntryKind kind = EntryKind::other;
    std::string kindText;  // "t" as written
    const nlohmann::json* data = nullptr;  // the "d" value when it is a byte string
};

// Reads the entry at `position` of the "files" array. Throws the JSON
// library's type error when it is not a map or "n" or "t" is not a text
// string, and "Invalid bundle entry at position N" when "n" or "t" is absent.
BundleEntry readBundleEntry(const nlohmann::json& entry, std::size_t position);

inline const nlohmann::json& bundleEntries(const nlohmann::json& bundle) { return bundle.at("files"); }
