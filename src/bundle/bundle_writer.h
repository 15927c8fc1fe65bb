#pragma once

// The publisher's side of the bundle: builds what extractBundle reads. Used
// by mksetup and by the tests; not part of Setup (the LZMA encoder stays out
// of setup.exe).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bundle/package_index.h"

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

// What a folder holds, as the bundle lists it: every folder below it, then
// every file, each list sorted by name; names are relative to the folder, in
// UTF-8, with "/". Throws std::runtime_error for a folder that is missing,
// for anything that is neither a folder nor a file (or a link to a file),
// and for names Setup could not write; and the filesystem errors of the walk.
struct FolderContents {
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::uint64_t fileBytes = 0;  // the files' sizes as the walk saw them
};
FolderContents listPackableFolder(const std::filesystem::path& folder);

// How far a pack has come, read by another thread while it runs.
struct PackCounters {
    std::atomic<std::uint64_t> bytesCompressed{0};  // of the files' bytes
    std::atomic<std::size_t> filesWritten{0};
};

struct PackSettings {
    PackOptions bundle;
    unsigned jobs = 0;  // threads that compress: 0 for one per processor
    // Where an entry whose data grow past spillLimit waits for its turn to
    // be written, in a file of its own, rather than in memory; empty: every
    // entry waits in memory. The folder must exist; each file is removed
    // once written, or when the pack fails.
    std::filesystem::path spillFolder;
    std::uint64_t spillLimit = 8u << 20;
    PackCounters* counters = nullptr;
    // Asked now and then; once it says yes the pack stops with PackInterrupted.
    std::function<bool()> interrupted;
};

struct PackInterrupted : std::runtime_error {
    PackInterrupted() : std::runtime_error("interrupted") {}
};

// Where a file entry's data ("d", the .lzma header and stream) lies in the
// bundle: the offset of its first byte from the bundle's start and its
// length; and what the package index says of the file, taken as the file was
// read and its data made (so the index costs no second pass).
struct PackedFile {
    std::string name;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataSize = 0;
    std::uint64_t size = 0;  // of the file as read
    Digest digest{};         // of the file's bytes as read
    Digest dataDigest{};     // of the entry data
};

// Receives the bundle's bytes in order, each piece once.
using BundleSink = std::function<void(std::span<const std::uint8_t>)>;

// Writes the bundle of the listed folder to the sink as it goes: files are
// read in pieces and compressed on several threads, a bounded number at a
// time, and written in the listing's order, so the bytes are the same
// whatever the number of threads. With a spill folder, memory does not grow
// with the size of the largest file either. Throws std::runtime_error naming the file
// that cannot be read or that changed while it was read, PackInterrupted,
// and whatever the sink throws.
std::vector<PackedFile> writeFolderBundle(const std::filesystem::path& folder, const FolderContents& contents,
                                          const PackSettings& settings, const BundleSink& sink);

// The index of a package whose bundle writeFolderBundle wrote (`files` is
// what it returned), the package being `packageLength` bytes long, trailer
// included, and signed with `signature`: the same index indexPackage makes
// by decoding the package, without decoding it.
PackageIndex indexOfPackedFolder(const FolderContents& contents, const std::vector<PackedFile>& files,
                                 std::uint64_t packageLength, const Signature& signature);

// The whole bundle of a folder in memory (tests and small folders).
std::vector<std::uint8_t> packFolder(const std::filesystem::path& folder, const PackOptions& options);
