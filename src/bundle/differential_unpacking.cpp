#include "bundle/differential_unpacking.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "bundle/entry_decoders.h"
#include "bundle/entry_names.h"
#include "bundle/file_bytes.h"
#include "bundle/file_entry.h"
#include "common/path_text.h"

namespace fs = std::filesystem;

namespace {

// Reads the pieces in order: the data of a fetched entry lies in one of the
// plan's ranges, at its offset from the range's start, and the ranges lie
// one after the other in the pieces. Entries come in the package's order,
// so reading only ever moves forward.
class PieceReader {
public:
    PieceReader(const FetchPlan& plan, const ByteSource& pieces) : plan_(plan), pieces_(pieces) {}

    // The `length` bytes at package offset `offset`; none when no range
    // holds them, they lie behind what was read already, or the pieces end
    // first.
    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::uint64_t length)
    {
        std::uint64_t rangeStartInPieces = 0;
        for (const ByteRange& range : plan_.ranges) {
            if (offset >= range.offset && offset + length <= range.end()) {
                const std::uint64_t at = rangeStartInPieces + (offset - range.offset);
                if (at < position_ || !skipTo(at)) return std::nullopt;
                std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
                if (!fill(bytes.data(), bytes.size())) return std::nullopt;
                return bytes;
            }
            rangeStartInPieces += range.length;
        }
        return std::nullopt;
    }

    // True when nothing follows what was read.
    bool atEnd()
    {
        std::uint8_t byte = 0;
        return pieces_(&byte, 1) == 0;
    }

    bool skipTo(std::uint64_t at)
    {
        std::vector<std::uint8_t> skipped(64 * 1024);
        while (position_ < at) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(skipped.size(), at - position_));
            if (!fill(skipped.data(), count)) return false;
        }
        return true;
    }

private:
    bool fill(std::uint8_t* buffer, std::size_t size)
    {
        while (size > 0) {
            const std::size_t count = pieces_(buffer, size);
            if (count == 0) return false;
            buffer += count;
            size -= count;
            position_ += count;
        }
        return true;
    }

    const FetchPlan& plan_;
    const ByteSource& pieces_;
    std::uint64_t position_ = 0;
};

bool isFetched(const FetchPlan& plan, std::size_t position)
{
    return std::binary_search(plan.fetched.begin(), plan.fetched.end(), position);
}

void report(const ExtractionProgress& progress, float fraction, const std::string& message)
{
    if (progress) progress(fraction, message);
}

void writeEntryFile(const fs::path& target, const std::vector<std::uint8_t>& bytes,
                    std::unordered_set<fs::path::string_type>& knownFolders)
{
    const fs::path folder = target.parent_path();
    if (!knownFolders.contains(folder.native())) {
        fs::create_directories(folder);
        knownFolders.insert(folder.native());
    }
    const int written = writeFileBytes(target, bytes);
    if (written != writeSucceeded)
        throw std::runtime_error("Failed to write file: " + pathToUtf8(target) + " (Error code: " +
                                 std::to_string(written) + ")");
}

// A kept file's bytes, when they are exactly what the index signed: read
// once, and these very bytes are the ones written.
std::vector<std::uint8_t> keptBytes(const IndexEntry& entry, const InstalledFileReader& installed)
{
    auto bytes = installed(entry.name);
    if (!bytes || bytes->size() != entry.size || digestOf(*bytes) != entry.digest)
        throw DifferentialDoubt("An installed file is not the one the index names: " + entry.name);
    return std::move(*bytes);
}

std::vector<std::uint8_t> fetchedBytes(const IndexEntry& entry, std::span<const std::uint8_t> data)
{
    auto decoded = decodeFetchedEntry(entry, data);
    if (!decoded) throw DifferentialDoubt("A fetched piece does not match the index: " + entry.name);
    return std::move(*decoded);
}

// What an entry holds while in flight: its piece, if fetched, and its
// bytes. The sizes are the index's, which is signed; a size no process can
// hold only fails to be read, and must not wrap the sums.
std::uint64_t sizeInFlight(const IndexEntry& entry, bool fetched)
{
    constexpr std::uint64_t record = 512;  // so that entries without bytes cannot pile up without end
    constexpr std::uint64_t cap = std::uint64_t{1} << 48;
    if (!entry.isFile()) return record;
    return record + std::min(entry.size, cap) + (fetched ? std::min(entry.dataLength, cap) : 0);
}

// The new version's entries on their way to the disk. A file's bytes are
// made ready (a piece decoded and checked, a kept file read and checked) on
// the extraction's decoding threads, while everything the user sees
// (progress reports, folders, files and the failure) happens on the calling
// thread, one entry after the other in the index's order, as though each
// were finished before the next was begun. Entries behind one that fails
// are never written, and no more are begun once a failure is known. In
// flight are as many entries as there are threads, or more while together
// they hold no more than one largest entry per thread and the read-ahead.
class OrderedUnpacking {
public:
    OrderedUnpacking(const ExtractionProgress& progress, std::size_t count, const ExtractionOptions& options)
        : progress_(progress),
          count_(count),
          threads_(options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency())),
          readAheadBytes_(options.readAheadBytes)
    {
        if (threads_ <= 1) return;
        try {
            decoders_.emplace(threads_);
        } catch (const std::system_error&) {
            // No threads to be had: every file is made ready here instead.
        }
    }

    bool failureAhead() { return failure_ || failureQueued_ || (decoders_ && decoders_->anyFailed()); }

    void add(std::unique_ptr<PendingEntry> pending)
    {
        if (pending->failure) failureQueued_ = true;
        largestEntry_ = std::max(largestEntry_, pending->bytesInFlight);
        while (!inFlight_.empty() && !roomFor(pending->bytesInFlight) && !failure_) commitNext();
        if (failure_) return;
        inFlightBytes_ += pending->bytesInFlight;
        if (pending->produce && !pending->failure && decoders_) {
            decoders_->decode(*pending);
        } else {
            if (pending->produce && !pending->failure) decodePendingEntry(*pending);
            pending->decoded = true;
        }
        inFlight_.push_back(std::move(pending));
        while (!inFlight_.empty() && !failure_ && isReady(*inFlight_.front())) commitNext();
    }

    // Writes what is in flight, up to the first entry that fails, and
    // throws that entry's failure.
    void finish()
    {
        while (!inFlight_.empty() && !failure_) commitNext();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    bool roomFor(std::uint64_t size) const
    {
        if (inFlight_.size() < threads_) return true;
        if (!decoders_) return false;
        return inFlightBytes_ + size <= threads_ * largestEntry_ + readAheadBytes_;
    }

    bool isReady(const PendingEntry& pending) { return decoders_ ? decoders_->isDecoded(pending) : pending.decoded; }

    void commitNext()
    {
        PendingEntry& pending = *inFlight_.front();
        if (decoders_) decoders_->waitUntilDecoded(pending);
        try {
            commit(pending);
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        inFlightBytes_ -= pending.bytesInFlight;
        inFlight_.pop_front();
    }

    void commit(PendingEntry& pending)
    {
        const std::string& name = pending.entry.name;
        const float fraction = 0.1f + static_cast<float>(pending.position) / static_cast<float>(count_) * 0.9f;
        if (pending.entry.kind == EntryKind::directory) {
            report(progress_, fraction, "Creating directory: " + name);
            if (pending.failure) std::rethrow_exception(pending.failure);
            fs::create_directories(pending.target);
            knownFolders_.insert(pending.target.native());
            return;
        }
        report(progress_, fraction, "Extracting: " + name);
        // A doubt is not a failure of the entry: it passes unwrapped.
        if (pending.failure) std::rethrow_exception(pending.failure);
        runFileEntrySteps(name, [&] { writeEntryFile(pending.target, pending.bytes, knownFolders_); });
    }

    // Nothing more is made ready or written; the entries in flight are
    // dropped once no thread works on them.
    void fail(std::exception_ptr failure)
    {
        failure_ = std::move(failure);
        if (decoders_) decoders_->stop();
        inFlight_.clear();
        inFlightBytes_ = 0;
    }

    const ExtractionProgress& progress_;
    const std::size_t count_;
    const unsigned threads_;
    const std::uint64_t readAheadBytes_;
    std::uint64_t largestEntry_ = 0;
    std::uint64_t inFlightBytes_ = 0;
    std::unordered_set<fs::path::string_type> knownFolders_;
    std::exception_ptr failure_;
    bool failureQueued_ = false;
    // Declared before the decoders, so that they are gone first.
    std::deque<std::unique_ptr<PendingEntry>> inFlight_;
    std::optional<EntryDecoders> decoders_;
};

// The entry at `position`, ready to be put in flight: its target, and for a
// file where its bytes come from. The pieces are read here, in order, on
// the calling thread; what cannot be had is the entry's failure, thrown
// when its turn comes.
std::unique_ptr<PendingEntry> prepareEntry(const fs::path& destination, const PackageIndex& index,
                                           const FetchPlan& plan, std::size_t position, PieceReader& pieces,
                                           const InstalledFileReader& installed)
{
    const IndexEntry& entry = index.entries[position];
    auto pending = std::make_unique<PendingEntry>();
    pending->position = position;
    pending->entry.name = entry.name;
    pending->entry.kind = entry.kind == "d" ? EntryKind::directory : EntryKind::file;
    const bool fetched = entry.isFile() && isFetched(plan, position);
    pending->bytesInFlight = sizeInFlight(entry, fetched);
    try {
        pending->target = entryTargetPath(destination, entry.name);
        if (!entry.isFile()) return pending;
        if (!fetched) {
            pending->produce = [&entry, &installed] { return keptBytes(entry, installed); };
            return pending;
        }
        auto data = pieces.read(entry.dataOffset, entry.dataLength);
        if (!data) throw DifferentialDoubt("A fetched piece does not match the index: " + entry.name);
        pending->produce = [&entry, data = std::move(*data)] { return fetchedBytes(entry, data); };
    } catch (...) {
        pending->failure = std::current_exception();
    }
    return pending;
}

}  // namespace

bool piecesMatchIndex(const PackageIndex& index, const FetchPlan& plan, const ByteSource& pieces)
{
    PieceReader reader(plan, pieces);
    try {
        for (const std::size_t position : plan.fetched) {
            const IndexEntry& entry = index.entries.at(position);
            const auto data = reader.read(entry.dataOffset, entry.dataLength);
            if (!data || digestOf(*data) != entry.dataDigest) return false;
        }
        if (index.packageLength < signatureSize) return false;
        const auto trailer = reader.read(index.packageLength - signatureSize, signatureSize);
        if (!trailer || !std::equal(trailer->begin(), trailer->end(), index.packageSignature.begin())) return false;
        return reader.atEnd();
    } catch (const std::exception&) {
        return false;  // the pieces could not be read: nothing of them is used
    }
}

std::uint64_t indexedUnpackedSize(const PackageIndex& index)
{
    std::uint64_t total = 0;
    for (const IndexEntry& entry : index.entries) {
        if (!entry.isFile()) continue;
        total = entry.size > UINT64_MAX - total ? UINT64_MAX : total + entry.size;
    }
    return total;
}

void unpackFromPieces(const fs::path& destination, const PackageIndex& index, const FetchPlan& plan,
                      const ByteSource& pieces, const InstalledFileReader& installed, ExtractionProgress progress,
                      ExtractionOptions options)
{
    report(progress, 0.0f, "Reading bundle file...");
    report(progress, 0.1f, "Creating extraction directory...");
    fs::create_directories(destination);
    PieceReader reader(plan, pieces);
    OrderedUnpacking unpacking(progress, index.entries.size(), options);
    for (std::size_t position = 0; position < index.entries.size() && !unpacking.failureAhead(); ++position) {
        const IndexEntry& entry = index.entries[position];
        if (entry.kind != "d" && !entry.isFile()) continue;
        unpacking.add(prepareEntry(destination, index, plan, position, reader, installed));
    }
    unpacking.finish();
}
