#include "funnel/events/event_writer.h"

#include <chrono>
#include <iostream>

namespace {

// After a failed batch the writer waits this long before it tries the store
// again, unless posts are waiting: a database that is down is not hammered
// with refusal counts alone.
constexpr auto pauseAfterFailure = std::chrono::seconds(1);

void addCounts(RefusalCounts& into, const RefusalCounts& counts)
{
    for (const auto& [reason, count] : counts) into[reason] += count;
}

}  // namespace

EventWriter::EventWriter(std::unique_ptr<EventStore> store, std::size_t largestBatch)
    : store_(std::move(store)), largestBatch_(largestBatch), writer_([this] { writeBatches(); })
{
}

EventWriter::~EventWriter()
{
    stop();
}

bool EventWriter::store(StoredEvent event)
{
    std::future<bool> stored;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        queue_.push_back(Pending{std::move(event), {}});
        stored = queue_.back().stored.get_future();
    }
    changed_.notify_all();
    return stored.get();
}

std::size_t EventWriter::queued()
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void EventWriter::countRefusal(const std::string& reason)
{
    {
        std::lock_guard lock(mutex_);
        ++totals_.refused[reason];
        if (stopping_) {
            ++totals_.refusalsUnsaved[reason];
            return;
        }
        ++refusalsToWrite_[reason];
    }
    changed_.notify_all();
}

EventWriter::Totals EventWriter::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) writer_.join();
    std::lock_guard lock(mutex_);
    return totals_;
}

void EventWriter::writeBatches()
{
    bool lastFailed = false;
    std::unique_lock lock(mutex_);
    while (true) {
        const auto somethingToWrite = [this] { return !queue_.empty() || !refusalsToWrite_.empty() || stopping_; };
        if (lastFailed) {
            changed_.wait_for(lock, pauseAfterFailure, [this] { return !queue_.empty() || stopping_; });
        }
        changed_.wait(lock, somethingToWrite);
        if (queue_.empty() && refusalsToWrite_.empty()) return;  // stopping, and all is written

        std::deque<Pending> batch;
        while (!queue_.empty() && batch.size() < largestBatch_) {
            batch.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
        RefusalCounts refusals;
        refusals.swap(refusalsToWrite_);
        const bool finalBatch = stopping_ && queue_.empty();
        lock.unlock();
        const bool written = writeBatch(batch, refusals);
        lock.lock();

        lastFailed = !written;
        if (!written) {
            // The store kept nothing of a failed batch: its refusals wait for
            // the next one, unless there will be none.
            addCounts(finalBatch ? totals_.refusalsUnsaved : refusalsToWrite_, refusals);
            if (finalBatch) return;
        }
    }
}

// Writes one batch and tells each waiting post its outcome; false when the
// store took none of it.
bool EventWriter::writeBatch(std::deque<Pending>& batch, const RefusalCounts& refusals)
{
    std::vector<StoredEvent> events;
    events.reserve(batch.size());
    for (const Pending& pending : batch) events.push_back(pending.event);
    bool stored = true;
    try {
        store_->write(events, refusals);
    } catch (const std::exception& error) {
        stored = false;
        std::cerr << "mksetup: " << error.what() << std::endl;
    }
    {
        std::lock_guard lock(mutex_);
        (stored ? totals_.stored : totals_.notStored) += static_cast<std::int64_t>(batch.size());
    }
    for (Pending& pending : batch) pending.stored.set_value(stored);
    return stored;
}
