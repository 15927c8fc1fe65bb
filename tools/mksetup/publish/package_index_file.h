#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>

#include "bundle/package_index.h"
#include "publish/key_files.h"

// The index that goes beside a package: NAME.pak gets NAME.idx (whatever
// the case of ".pak"); a package named otherwise gets ".idx" appended, so
// the index never replaces a file of another kind.
std::filesystem::path indexPathFor(const std::filesystem::path& package);

// Writes the index as a signed file of its own. Throws a usage/I-O error when
// it cannot be written.
void writePackageIndex(const PackageIndex& made, const std::filesystem::path& index, const SecretKey& secretKey);

// An index payload as text: a first line "package", the package's length
// and its signature in hex; then one line per entry: kind, decoded size,
// entry data offset and length in the package, digest of the decoded file,
// digest of the entry data (hex), and the name, separated by tabs ("-" for
// what an entry other than a file does not have). Throws an input-refused
// error for a payload that is not an index.
void listPackageIndex(std::span<const std::uint8_t> payload, std::ostream& out);

// Whether the signed package at `package` is the one the index payload was
// made for. Throws an input-refused error for a payload that is not an index.
bool indexMatchesPackageFile(std::span<const std::uint8_t> indexPayload, const std::filesystem::path& package);
