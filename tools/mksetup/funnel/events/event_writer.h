#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "funnel/events/event_store.h"

// Writes posted events to a store from one thread, in batches. A post waits
// until its event is committed, so that its answer can say whether the event
// was stored. The writer takes everything queued (up to largestBatch) as soon
// as it is free: while one batch is written, the posts that arrive meanwhile
// gather into the next. One transaction a batch instead of one an event is
// what lets a single store keep up with many clients.
class EventWriter {
public:
    struct Totals {
        std::int64_t stored = 0;
        std::int64_t notStored = 0;    // in batches that failed
        RefusalCounts refused;          // refusals counted
        RefusalCounts refusalsUnsaved;  // refusals the store never took
    };

    explicit EventWriter(std::unique_ptr<EventStore> store, std::size_t largestBatch = 1000);
    EventWriter(const EventWriter&) = delete;
    EventWriter& operator=(const EventWriter&) = delete;
    ~EventWriter();

    // Queues the event and waits until its batch is committed: true when the
    // event is stored, false when its batch failed or the writer has stopped.
    bool store(StoredEvent event);

    // Events waiting for the next batch.
    std::size_t queued();

    // Counts a refused post; the count is written with the next batch.
    void countRefusal(const std::string& reason);

    // Writes whatever is still queued, ends the writer thread, and says what
    // happened over its life. Posts after this are not stored.
    Totals stop();

private:
    struct Pending {
        StoredEvent event;
        std::promise<bool> stored;
    };

    void writeBatches();
    bool writeBatch(std::deque<Pending>& batch, const RefusalCounts& refusals);

    std::unique_ptr<EventStore> store_;
    const std::size_t largestBatch_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> queue_;
    RefusalCounts refusalsToWrite_;
    bool stopping_ = false;
    Totals totals_;
    std::thread writer_;
};
