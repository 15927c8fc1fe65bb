#pragma once

// What an upgrade fetches of a package when the files of the version
// installed are at hand: every file of the index whose digest no installed
// file has under its name (changed, added, or changed by the user), as byte
// ranges of the package, neighbours joined so that each request carries as
// much as it can; and the package's signature trailer, whose bytes must be
// the index's own, or the package on the server is not the one indexed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bundle/package_index.h"

struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    std::uint64_t end() const { return offset + length; }
    bool operator==(const ByteRange&) const = default;
};

// Ranges this close are fetched as one: the bytes between two entries' data
// (the next entry's name and headers) cost less than another request.
inline constexpr std::uint64_t joinedGapBytes = 4096;

struct FetchPlan {
    std::vector<std::size_t> fetched;  // positions in the index of the files to fetch
    std::vector<std::size_t> kept;     // positions of the files taken from the installed version
    std::vector<ByteRange> ranges;     // ascending, apart by more than joinedGapBytes
    std::uint64_t fetchedBytes = 0;    // the ranges' lengths added up
};

// The digest of the installed file that the index's NAME would become;
// none when there is no such file or it cannot be read.
using InstalledDigest = std::function<std::optional<Digest>(const std::string& name)>;

// Asks for the installed digests of the index's files on `threads` threads
// (0: one per processor), as extraction decodes its entries; with 1, on the
// calling thread. The plan does not depend on the threads.
FetchPlan planFetch(const PackageIndex& index, const InstalledDigest& installedDigest, unsigned threads = 1);

// The ranges in ascending order, those that overlap or lie within `gap`
// bytes of each other joined into one; empty ranges dropped.
std::vector<ByteRange> joinedRanges(std::vector<ByteRange> ranges, std::uint64_t gap = joinedGapBytes);
