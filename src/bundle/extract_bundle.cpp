#include "bundle/extract_bundle.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bundle/bundle_reader.h"
#include "bundle/entry_decoders.h"
#include "bundle/entry_decoding.h"
#include "bundle/entry_names.h"
#include "bundle/file_bytes.h"
#include "bundle/file_entry.h"
#include "common/path_text.h"

namespace fs = std::filesystem;

namespace {

void report(const ExtractionProgress& progress, float fraction, const std::string& message)
{
    if (progress) progress(fraction, message);
}

// The entries share the last 90 %; single precision, as the progress
// callback takes it.
float entryFraction(std::size_t position, std::size_t count)
{
    return static_cast<float>(position) / static_cast<float>(count) * 0.9f + 0.1f;
}

unsigned decodingThreads(const ExtractionOptions& options)
{
    if (options.threads != 0) return options.threads;
    return std::max(1u, std::thread::hardware_concurrency());
}

// The folders that extraction has made or found so far: a package's files
// come folder by folder, and asking the system again for every file costs a
// round trip each where file calls are slow.
using KnownFolders = std::unordered_set<fs::path::string_type>;

void makeFolder(const fs::path& folder, KnownFolders& known)
{
    if (known.contains(folder.native())) return;
    fs::create_directories(folder);
    known.insert(folder.native());
}

void writeFile(const PendingEntry& pending, KnownFolders& knownFolders)
{
    // Bundles need not list the folders of their files.
    makeFolder(pending.target.parent_path(), knownFolders);
    const int written = writeFileBytes(pending.target, pending.bytes);
    if (written != writeSucceeded)
        throw std::runtime_error("Failed to write file: " + pathToUtf8(pending.target) + " (Error code: " +
                                 std::to_string(written) + ")");
}

// The entries on their way from the bundle to the disk. Decoding may run
// ahead on other threads, but everything the user sees (progress reports,
// folders, files and the failure) happens on the reading thread, one entry
// after the other in bundle order, as though each entry were finished
// before the next one was read. Entries behind a failing one are never
// written, and no more are decoded once a failure is known.
class OrderedExtraction {
public:
    OrderedExtraction(const fs::path& destination, const ExtractionProgress& progress, unsigned threads,
                      std::size_t readAheadBytes)
        : destination_(destination), progress_(progress), threads_(threads), readAheadBytes_(readAheadBytes)
    {
    }

    void filesBegin(std::optional<std::size_t> count)
    {
        count_ = count;
        report(progress_, 0.1f, "Creating extraction directory...");
        try {
            fs::create_directories(destination_);
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        if (threads_ > 1) {
            try {
                decoders_.emplace(threads_);
            } catch (const std::system_error&) {
                // No threads to be had: every entry is decoded here instead.
            }
        }
    }

    void entry(std::size_t position, EntryFields&& fields)
    {
        if (failureAhead()) return;
        auto pending = std::make_unique<PendingEntry>(prepare(position, std::move(fields)));
        if (pending->failure) failureQueued_ = true;
        pending->bytesInFlight = sizeInFlight(*pending);
        largestEntry_ = std::max(largestEntry_, pending->bytesInFlight);
        while (!inFlight_.empty() && !roomFor(pending->bytesInFlight) && !failure_) commitNext();
        if (failure_) return;
        inFlightBytes_ += pending->bytesInFlight;
        if (pending->entry.kind == EntryKind::file && !pending->failure && decoders_) {
            decoders_->decode(*pending);
        } else {
            if (pending->entry.kind == EntryKind::file && !pending->failure) decodePendingEntry(*pending);
            pending->decoded = true;
        }
        inFlight_.push_back(std::move(pending));
        commitDecoded();
    }

    void filesEnd(std::size_t count)
    {
        count_ = count;
        for (const auto& [position, message] : deferredReports_) report(progress_, entryFraction(position, count), message);
        deferredReports_.clear();
    }

    // Finishes the entries in flight, up to the first that fails. Also done
    // when the bundle turns out to be broken further on: the entries read
    // whole before that are written all the same, so that what is on disk
    // does not depend on how far decoding had got.
    void finishEntries()
    {
        while (!inFlight_.empty() && !failure_) commitNext();
    }

    // Throws the failure of the first entry that failed, if one did.
    void throwFailure()
    {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    // The memory in use is bounded by the entries in flight. One per
    // decoding thread keeps every thread busy with entries of one size; a
    // long entry would hold up the ones read after it, and the threads
    // decoding them would wait, so more small entries may follow as long as
    // the bytes in flight stay within one largest entry per thread and the
    // read-ahead.
    bool roomFor(std::uint64_t size) const
    {
        if (inFlight_.size() < threads_) return true;
        if (!decoders_) return false;
        const std::uint64_t window = threads_ * largestEntry_ + readAheadBytes_;
        return inFlightBytes_ + size <= window;
    }

    // What an entry holds while in flight: its compressed bytes and, once
    // decoded, the size its header declares (an entry of unknown size is
    // counted twice its compressed size).
    static std::uint64_t sizeInFlight(const PendingEntry& pending)
    {
        // The record itself, its name and path: so that even entries
        // without data cannot pile up without end.
        constexpr std::uint64_t record = 512;
        if (!pending.entry.data) return record;
        const std::vector<std::uint8_t>& data = *pending.entry.data;
        const std::uint64_t decoded = declaredEntrySize(data).value_or(data.size());
        // A size no process can hold only fails to decode; it must not wrap the sums.
        return record + data.size() + std::min<std::uint64_t>(decoded, std::uint64_t{1} << 48);
    }

    // Entries behind a failure known now are never written.
    bool failureAhead() { return failure_ || failureQueued_ || (decoders_ && decoders_->anyFailed()); }

    PendingEntry prepare(std::size_t position, EntryFields&& fields)
    {
        PendingEntry pending;
        pending.position = position;
        try {
            pending.entry = readBundleEntry(std::move(fields), position);
            switch (pending.entry.kind) {
            case EntryKind::directory:
                pending.target = entryTargetPath(destination_, pending.entry.name);
                pending.reported = true;
                break;
            case EntryKind::file:
                runFileEntrySteps(pending.entry.name,
                                  [&] { pending.target = entryTargetPath(destination_, pending.entry.name); });
                pending.reported = true;
                break;
            case EntryKind::other:
                break;
            }
        } catch (...) {
            pending.failure = std::current_exception();
        }
        return pending;
    }

    bool isDecoded(const PendingEntry& pending) { return decoders_ ? decoders_->isDecoded(pending) : pending.decoded; }

    void commitDecoded()
    {
        while (!inFlight_.empty() && !failure_ && isDecoded(*inFlight_.front())) commitNext();
    }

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
        switch (pending.entry.kind) {
        case EntryKind::directory:
            if (pending.reported) reportEntry(pending.position, "Creating directory: " + name);
            if (pending.failure) std::rethrow_exception(pending.failure);
            makeFolder(pending.target, knownFolders_);
            break;
        case EntryKind::file:
            if (pending.reported) runFileEntrySteps(name, [&] { reportEntry(pending.position, "Extracting: " + name); });
            if (pending.failure) std::rethrow_exception(pending.failure);
            runFileEntrySteps(name, [&] { writeFile(pending, knownFolders_); });
            break;
        case EntryKind::other:
            if (pending.failure) std::rethrow_exception(pending.failure);
            break;
        }
    }

    // Without the length of "files" the fraction is not known yet: the
    // report waits for the end of the array, which tells it.
    void reportEntry(std::size_t position, std::string message)
    {
        if (!progress_) return;
        if (count_)
            report(progress_, entryFraction(position, *count_), message);
        else
            deferredReports_.emplace_back(position, std::move(message));
    }

    // Nothing more is decoded or written; the entries in flight are dropped
    // once no thread decodes them.
    void fail(std::exception_ptr failure)
    {
        failure_ = std::move(failure);
        if (decoders_) decoders_->stop();
        inFlight_.clear();
        inFlightBytes_ = 0;
    }

    const fs::path& destination_;
    const ExtractionProgress& progress_;
    const unsigned threads_;
    const std::uint64_t readAheadBytes_;
    std::uint64_t largestEntry_ = 0;
    std::uint64_t inFlightBytes_ = 0;
    KnownFolders knownFolders_;
    std::optional<std::size_t> count_;
    std::vector<std::pair<std::size_t, std::string>> deferredReports_;
    std::exception_ptr failure_;
    bool failureQueued_ = false;
    // Declared before the decoders, so that they are gone first.
    std::deque<std::unique_ptr<PendingEntry>> inFlight_;
    std::optional<EntryDecoders> decoders_;
};

}  // namespace

void extractBundle(const fs::path& destination, const ByteSource& bundle, ExtractionProgress progress,
                   ExtractionOptions options)
{
    report(progress, 0.0f, "Reading bundle file...");
    // Reported once, by whichever reading begins first.
    bool parsingReported = false;
    const auto reportParsing = [&] {
        if (!parsingReported) report(progress, 0.05f, "Parsing bundle...");
        parsingReported = true;
    };
    if (options.checkedFirst) {
        BundleHandlers check;
        check.started = reportParsing;
        readBundle(options.checkedFirst, check);
    }
    OrderedExtraction extraction(destination, progress, decodingThreads(options), options.readAheadBytes);
    BundleHandlers handlers;
    handlers.started = reportParsing;
    handlers.filesBegin = [&](std::optional<std::size_t> count) { extraction.filesBegin(count); };
    handlers.entry = [&](std::size_t position, EntryFields&& fields) { extraction.entry(position, std::move(fields)); };
    handlers.filesEnd = [&](std::size_t count) { extraction.filesEnd(count); };
    try {
        readBundle(bundle, handlers);
    } catch (...) {
        // An error in the bytes or the format of the bundle outranks any
        // failure of its entries.
        extraction.finishEntries();
        throw;
    }
    extraction.finishEntries();
    extraction.throwFailure();
}

void extractBundle(const fs::path& destination, const fs::path& bundlePath, ExtractionProgress progress)
{
    ExtractionOptions options;
    options.checkedFirst = fileSource(bundlePath);
    extractBundle(destination, fileSource(bundlePath), std::move(progress), std::move(options));
}
