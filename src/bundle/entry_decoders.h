#pragma once

// File entries decoded on worker threads while the bundle is still being
// read; what happens on disk stays with the thread that reads the bundle.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "bundle/bundle_reader.h"

// An entry between the bundle and the disk.
struct PendingEntry {
    std::size_t position = 0;
    BundleEntry entry;  // a file's data is dropped once decoded
    std::filesystem::path target;
    bool reported = false;            // its progress report comes before its work
    std::vector<std::uint8_t> bytes;  // a file's decoded bytes
    std::exception_ptr failure;       // with the text the user is shown
    bool decoded = false;             // nothing (more) to decode; the decoders' lock guards it
    std::uint64_t bytesInFlight = 0;  // what the extraction counts it as holding until written
    // A file whose bytes come from elsewhere than the entry's data (an
    // upgrade's fetched pieces or the kept previous version): run in place
    // of decoding, its exceptions kept as they are thrown.
    std::function<std::vector<std::uint8_t>()> produce;
};

// Decodes a file entry's data into `bytes`, or keeps the failure as
// "Failed to extract file NAME: ..." in `failure`; drops the data. An entry
// with `produce` gets its bytes from it instead, and a failure exactly as
// thrown. Marking the entry decoded is the caller's part.
void decodePendingEntry(PendingEntry& pending);

// Threads that decode queued entries in the order they were queued.
class EntryDecoders {
public:
    explicit EntryDecoders(unsigned threads);
    // Drops what is still queued and waits for the entries being decoded.
    ~EntryDecoders();
    EntryDecoders(const EntryDecoders&) = delete;
    EntryDecoders& operator=(const EntryDecoders&) = delete;

    // The entry must stay where it is until it is decoded or dropped.
    void decode(PendingEntry& pending);
    bool isDecoded(const PendingEntry& pending);
    void waitUntilDecoded(const PendingEntry& pending);
    // Whether an entry has failed to decode since the decoders started.
    bool anyFailed();
    // Drops what is queued and returns once no entry is being decoded.
    void stop();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable decoded_;
    std::deque<PendingEntry*> queue_;
    unsigned busy_ = 0;
    bool stopping_ = false;
    bool anyFailed_ = false;
    std::vector<std::thread> threads_;
};
