#pragma once

// The publisher's side of the bundle: builds what extractBundle reads. Used
// by mksetup and by the tests; not part of Setup (the LZMA encoder stays out
// of setup.exe).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

enum class EntrySize { known, unknown };

// The entry data of a file: the .lzma header and the LZMA1 stream. With a
// known size the stream has no end marker; with an unknown size the header
// says so and the stream ends with the marker. The dictionary is sized for
// the file unless one is given (4096 bytes at least).
std::vector<std::uint8_t> encodeEntryData(std::span<const std::uint8_t> bytes, EntrySize size = EntrySize::known,
                                          std::uint32_t dictionarySize = 0);

nlohmann::json directoryEntry(const std::string& name);
nlohmann::json fileEntry(const std::string& name, std::span<const std::uint8_t> bytes,
                         EntrySize size = EntrySize::known);

// The bundle payload (CBOR) of a list of entries.
std::vector<std::uint8_t> bundlePayload(nlohmann::json entries, const std::string& version);

struct PackOptions {
    std::string version = "1.0";
    EntrySize size = EntrySize::known;
};

// The bundle of a folder: a directory entry for every folder below it, then a
// file entry for every file, each list sorted by name; names are relative to
// the folder, in UTF-8, with "/". Throws std::runtime_error for anything that
// is neither a folder nor a file (or a link to a file), and the filesystem
// and stream errors of reading.
std::vector<std::uint8_t> packFolder(const std::filesystem::path& folder, const PackOptions& options);
