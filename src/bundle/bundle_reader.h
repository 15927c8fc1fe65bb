#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/byte_source.h"

// The bundle is one CBOR item: a map with "files" (the entries, in order)
// and "version". Every entry is a map with "n" (the name), "t" (the kind)
// and, for files, "d" (the entry data, see entry_decoding.h).

// A value of an entry's "n" or "t": its type, and its text when it is a
// text string.
struct EntryField {
    nlohmann::json::value_t type = nlohmann::json::value_t::null;
    std::string text;
};

// One element of "files" as it was read: only what extraction looks at.
// Where a map repeats a key, the last value counts.
struct EntryFields {
    nlohmann::json::value_t type = nlohmann::json::value_t::object;  // of the element itself
    std::optional<EntryField> name;                                  // "n"
    std::optional<EntryField> kind;                                  // "t"
    std::optional<std::vector<std::uint8_t>> data;                   // "d", when it is a byte string
    std::uint64_t dataOffset = 0;  // where the bytes of "d" begin in the payload, when it is a byte string
};

// What the reader hands on while it reads, in the order of the bundle.
struct BundleHandlers {
    // The first bytes have been read (or the source was empty).
    std::function<void()> started;
    // The "files" array begins; its length, unless it is of indefinite length.
    std::function<void(std::optional<std::size_t> count)> filesBegin;
    // The element at `position` of "files", complete.
    std::function<void(std::size_t position, EntryFields&& fields)> entry;
    // The "files" array has ended after `count` elements.
    std::function<void(std::size_t count)> filesEnd;
};

// Reads the bundle from the source in one pass, with bounded buffers: no
// more than one element of "files" is held at a time, and nothing is kept
// once it has been handed on. The payload must be exactly one CBOR item
// with no tags. Throws, in this order of precedence (a read failure anywhere
// comes first, as it would for a reader that read everything before parsing):
// - whatever the source throws;
// - the JSON library's parse error (or its size error) at the first bytes
//   that are not such an item;
// - "Invalid bundle file format" for an item that nests too deep, is not a
//   map, lacks "files" or "version", names "files" twice, or whose "files"
//   is not an array.
// Handlers may have been called before any of these is raised.
void readBundle(const ByteSource& source, const BundleHandlers& handlers);

enum class EntryKind { directory, file, other };

struct BundleEntry {
    std::string name;  // as written, less one leading "/"
    EntryKind kind = EntryKind::other;
    std::string kindText;                           // "t" as written
    std::optional<std::vector<std::uint8_t>> data;  // "d" when it is a byte string
    std::uint64_t dataOffset = 0;                   // of the bytes of "d" in the payload
};

// The entry at `position` of the "files" array. Throws the JSON library's
// type error when it is not a map or "n" or "t" is not a text string, and
// "Invalid bundle entry at position N" when "n" or "t" is absent.
BundleEntry readBundleEntry(EntryFields&& fields, std::size_t position);
