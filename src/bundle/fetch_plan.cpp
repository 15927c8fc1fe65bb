#include "bundle/fetch_plan.h"

#include <algorithm>

std::vector<ByteRange> joinedRanges(std::vector<ByteRange> ranges, std::uint64_t gap)
{
    std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    std::vector<ByteRange> joined;
    for (const ByteRange& range : ranges) {
        if (range.length == 0) continue;
        if (!joined.empty() && range.offset <= joined.back().end() + gap) {
            joined.back().length = std::max(joined.back().end(), range.end()) - joined.back().offset;
            continue;
        }
        joined.push_back(range);
    }
    return joined;
}

FetchPlan planFetch(const PackageIndex& index, const InstalledDigest& installedDigest)
{
    FetchPlan plan;
    std::vector<ByteRange> wanted;
    for (std::size_t position = 0; position < index.entries.size(); ++position) {
        const IndexEntry& entry = index.entries[position];
        if (!entry.isFile()) continue;
        if (installedDigest(entry.name) == entry.digest) {
            plan.kept.push_back(position);
            continue;
        }
        plan.fetched.push_back(position);
        wanted.push_back({entry.dataOffset, entry.dataLength});
    }
    wanted.push_back({index.packageLength - signatureSize, signatureSize});
    plan.ranges = joinedRanges(std::move(wanted));
    for (const ByteRange& range : plan.ranges) plan.fetchedBytes += range.length;
    return plan;
}
