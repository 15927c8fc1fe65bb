/*
 * Decides which files of an indexed package an upgrade must download. installedAsIndexed asks for
 * each file entry's installed digest, on an EntryDecoders pool when more than one thread is
 * wanted, and compares it with the index's digest. planFetch then sorts file positions into kept
 * and fetched, and turns the fetched entries' data places, plus the signature trailer at the
 * package's end, into ranges that joinedRanges sorts and merges. Directory entries appear in
 * neither list.
 */
#include "bundle/fetch_plan.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>

#include "bundle/entry_decoders.h"

// Sorting by offset lets one pass merge each range into the last joined one. With gap 4096,
// {0,100} and {4000,50} join, since 4000 <= 100+4096, into {0,4050}; a range at 9000 is past
// 4050+4096 and starts a new one.
std::vector<ByteRange> joinedRanges(std::vector<ByteRange> ranges, std::uint64_t gap)
{
    std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    std::vector<ByteRange> joined;
    for (const ByteRange& range : ranges) {
        if (range.length == 0) continue;
        if (!joined.empty() && range.offset <= joined.back().end() + gap) {
            // The max keeps a range lying wholly inside the last one from shortening it.
            joined.back().length = std::max(joined.back().end(), range.end()) - joined.back().offset;
            continue;
        }
        joined.push_back(range);
    }
    return joined;
}

namespace {

std::vector<std::uint8_t> digestBytes(const std::optional<Digest>& digest)
{
    return digest ? std::vector<std::uint8_t>(digest->begin(), digest->end()) : std::vector<std::uint8_t>();
}

// Whether the installed file of every entry has the entry's digest. The
// digests are worked out on the extraction's decoding threads, each
// entry's job handing back its digest's bytes (none: no such file).
std::vector<bool> installedAsIndexed(const PackageIndex& index, const InstalledDigest& installedDigest,
                                     unsigned threads)
{
    std::vector<std::unique_ptr<PendingEntry>> jobs;
    for (const IndexEntry& entry : index.entries) {
        auto job = std::make_unique<PendingEntry>();
        // Only file entries get a job that produces anything; the others keep an empty produce,
        // are skipped below, and stay false in same. The lambda holds references to entry and
        // installedDigest, not copies.
        if (entry.isFile()) job->produce = [&entry, &installedDigest] { return digestBytes(installedDigest(entry.name)); };
        jobs.push_back(std::move(job));
    }
    std::optional<EntryDecoders> decoders;
    // With threads 0 the pool gets one thread per processor, or one when hardware_concurrency
    // reports 0. With 1, or when making the pool throws system_error, every digest is worked out
    // on this thread.
    if (threads != 1) {
        try {
            decoders.emplace(threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency()));
        } catch (const std::system_error&) {
            // No threads to be had: every digest is worked out here instead.
        }
    }
    for (const auto& job : jobs) {
        if (!job->produce) continue;
        if (decoders)
            decoders->decode(*job);
        else
            decodePendingEntry(*job);
    }
    std::vector<bool> same(index.entries.size(), false);
    // Jobs were built in index order and are read back in that order, so position names the same
    // entry in both.
    for (std::size_t position = 0; position < jobs.size(); ++position) {
        PendingEntry& job = *jobs[position];
        if (!index.entries[position].isFile()) continue;
        if (decoders) decoders->waitUntilDecoded(job);
        // A digest that could not be worked out counts as a changed file.
        const Digest& wanted = index.entries[position].digest;
        // The size check keeps std::equal within job.bytes; an empty result (no installed file)
        // differs in size from the index's digest and so counts as changed.
        same[position] = !job.failure && job.bytes.size() == wanted.size() &&
                         std::equal(wanted.begin(), wanted.end(), job.bytes.begin());
    }
    return same;
}

}  // namespace

FetchPlan planFetch(const PackageIndex& index, const InstalledDigest& installedDigest, unsigned threads)
{
    const std::vector<bool> same = installedAsIndexed(index, installedDigest, threads);
    FetchPlan plan;
    std::vector<ByteRange> wanted;
    for (std::size_t position = 0; position < index.entries.size(); ++position) {
        const IndexEntry& entry = index.entries[position];
        if (!entry.isFile()) continue;
        if (same[position]) {
            plan.kept.push_back(position);
            continue;
        }
        plan.fetched.push_back(position);
        wanted.push_back({entry.dataOffset, entry.dataLength});
    }
    // The signature trailer, the last signatureSize bytes of the package, is always asked for,
    // even when every file is kept.
    wanted.push_back({index.packageLength - signatureSize, signatureSize});
    plan.ranges = joinedRanges(std::move(wanted));
    // Counted after joining, so the bytes in the gaps fetched along with the entries are included.
    for (const ByteRange& range : plan.ranges) plan.fetchedBytes += range.length;
    return plan;
}
