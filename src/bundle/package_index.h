#pragma once

// The index of a package: what an upgrade needs to fetch only the entries
// that changed. It lists every entry of the bundle, in order, and for a file
// the digest of its decoded bytes (to compare with an installed file) and
// where its entry data lies in the package, with the digest of those bytes
// (to check a piece fetched alone before it is decoded). It is bound to one
// package by that package's length and signature trailer, and is a signed
// file of its own (packageIndexContext), published beside the package as
// NAME.idx. An older Setup never asks for it; the package does not change.
//
// Payload: one CBOR map, no tags.
//   "v"     1, the format; another number is a format this reader does not know
//   "len"   the length of the signed package, trailer included
//   "sig"   the package's 64-byte signature trailer
//   "files" one map per bundle entry, in the bundle's order:
//     "n"   the name as extraction uses it (one leading "/" dropped)
//     "t"   the kind as written ("d", "f", or another, which extraction skips)
//     files only:
//     "s"   the decoded size
//     "h"   the digest of the decoded bytes
//     "o"   the offset of the entry data (the bytes of "d") in the package
//     "l"   the entry data's length
//     "c"   the digest of the entry data
// Other keys are ignored, so later versions may add some.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/byte_source.h"
#include "hydrogen/hydrogen.h"
#include "signed/signed_file.h"

inline constexpr std::size_t digestSize = hydro_hash_BYTES;
using Digest = std::array<std::uint8_t, digestSize>;

// The signing context of an index file: an index never verifies as a
// package or a configuration, nor the reverse (signed/signed_file.h).
inline constexpr const char* packageIndexContext = "PAKINDEX";

// The hash context of the index's digests, never used for anything else.
inline constexpr const char* entryDigestContext = "PKENTDIG";

// A digest computed as bytes pass by.
struct DigestState {
    hydro_hash_state state{};
};
DigestState startDigest();
void feedDigest(DigestState& digest, std::span<const std::uint8_t> bytes);
Digest finishDigest(DigestState& digest);
Digest digestOf(std::span<const std::uint8_t> bytes);

struct IndexEntry {
    std::string name;
    std::string kind;  // "d", "f" or another kind, as written
    // Files only:
    std::uint64_t size = 0;        // decoded
    Digest digest{};               // of the decoded bytes
    std::uint64_t dataOffset = 0;  // in the package
    std::uint64_t dataLength = 0;
    Digest dataDigest{};  // of the entry data

    bool isFile() const { return kind == "f"; }
    bool operator==(const IndexEntry&) const = default;
};

struct PackageIndex {
    std::uint64_t packageLength = 0;  // trailer included
    Signature packageSignature{};
    std::vector<IndexEntry> entries;
    bool operator==(const PackageIndex&) const = default;
};

// The index of a package whose bundle the source reads (the payload only),
// signed with `signature` and `packageLength` bytes long in all. Decodes
// every file. Throws what reading the bundle throws and, for a file entry
// that Setup could not extract, "Failed to extract file NAME: ..." with
// Setup's own text.
PackageIndex indexPackage(const ByteSource& payload, std::uint64_t packageLength, const Signature& signature);

std::vector<std::uint8_t> packageIndexPayload(const PackageIndex& index);

// Reads an index payload that came from anywhere. Throws "Invalid package
// index" for anything that is not exactly an index of the format above:
// not one CBOR item, a tag, a missing or mistyped key, another format
// number, a digest or signature of the wrong length, or entry data that lies
// outside the package's payload or does not follow the entry before it.
PackageIndex readPackageIndex(std::span<const std::uint8_t> payload);

// The largest index Setup takes from a server: some 200 bytes an entry, so
// room for far more files than any package holds.
inline constexpr std::uint64_t maxPackageIndexBytes = 32 * 1024 * 1024;

// The index in a signed index file (payload and trailer) as it came from
// anywhere, when its signature is the publisher's under packageIndexContext
// and its payload is an index; none otherwise. Never throws for the bytes.
std::optional<PackageIndex> readSignedPackageIndex(std::span<const std::uint8_t> file, const std::uint8_t* publicKey);

// The file of an entry whose data arrived alone (a range of the package):
// decoded only when the data are exactly the bytes the index signed, and
// kept only when they decode to the file it signed; none otherwise, and
// then nothing of them may be used.
std::optional<std::vector<std::uint8_t>> decodeFetchedEntry(const IndexEntry& entry,
                                                            std::span<const std::uint8_t> data);

// Whether the index was made for the package of this length and signature.
bool indexDescribesPackage(const PackageIndex& index, std::uint64_t packageLength,
                           std::span<const std::uint8_t> signature);
