#pragma once

// The second half of an upgrade that fetched only what changed: the plan's
// ranges of the package arrive one after the other in a file of their own
// (the pieces), and the new version is unpacked from them and from the
// files of the installed version. Nothing is taken on trust: every piece is
// checked against the signed index before it is decoded, and every
// installed file against the index's digest before it is used. A doubt
// never ends the installation: it is thrown as DifferentialDoubt, and the
// caller takes the whole package instead.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bundle/extract_bundle.h"
#include "bundle/fetch_plan.h"
#include "bundle/package_index.h"
#include "common/byte_source.h"

// Something fetched or kept is not what the index signed.
struct DifferentialDoubt : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The bytes of the installed version's file NAME (an index name, "/"
// between its parts), read so that nobody can change them while they are
// read; none when there is no such file or it cannot be read. Called on
// several threads at once.
using InstalledFileReader = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& name)>;

// Whether the pieces (the plan's ranges of the package, in order, read from
// the source to its end) are what the index signed: each fetched entry's
// data has its digest, the package's signature trailer is the index's own,
// and the pieces are exactly as long as the ranges. Reads the source once.
bool piecesMatchIndex(const PackageIndex& index, const FetchPlan& plan, const ByteSource& pieces);

// The bytes the index's files take once unpacked.
std::uint64_t indexedUnpackedSize(const PackageIndex& index);

// Unpacks the version the index describes into `destination`: its entries
// in the index's order, folders made, each fetched file decoded from the
// pieces (read once, in order, through `pieces`, on the calling thread) and
// checked again, each kept file taken from `installed` when its bytes still
// have the index's digest; the bytes written are the very bytes checked.
// Files are decoded and read on options.threads threads (as extractBundle
// decodes; `installed` is called on them), within its read-ahead, and
// written on the calling thread in the index's order, where progress is
// reported as extractBundle reports it. Throws DifferentialDoubt for a
// piece or an installed file that does not match (the files written so far
// stay, for the caller to remove; none behind the first failing entry is
// written), and what extraction throws for a name that is not safe or a
// file that cannot be written: always the failure of the first entry, in
// the index's order, that fails.
void unpackFromPieces(const std::filesystem::path& destination, const PackageIndex& index, const FetchPlan& plan,
                      const ByteSource& pieces, const InstalledFileReader& installed, ExtractionProgress progress,
                      ExtractionOptions options = {});
