/*
 * Decodes pending entries on a fixed set of worker threads. decode queues an entry's address; a
 * worker takes it under the mutex, decodes it without the lock, then marks it decoded and wakes
 * every waiter. One mutex guards the queue, the busy count, the flags and each entry's decoded
 * mark. stop must come before joining, because workers leave their loop only once stopping_ is
 * set.
 */
#include "bundle/entry_decoders.h"

#include "bundle/file_entry.h"

void decodePendingEntry(PendingEntry& pending)
{
    if (pending.produce) {
        try {
            pending.bytes = pending.produce();
        } catch (...) {
            pending.failure = std::current_exception();
        }
        // What it captured (a piece's bytes) may be large.
        pending.produce = nullptr;
        return;
    }
    try {
        pending.bytes = runFileEntrySteps(pending.entry.name, [&] { return fileEntryBytes(pending.entry); });
    } catch (...) {
        pending.failure = std::current_exception();
    }
    // The compressed bytes are not needed any more; they may be large.
    pending.entry.data.reset();
}

EntryDecoders::EntryDecoders(unsigned threads)
{
    threads_.reserve(threads);
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (...) {
        // If a later thread cannot start, the running ones are stopped and joined before the
        // exception leaves; destroying a joinable std::thread would terminate the process.
        stop();
        for (std::thread& thread : threads_) thread.join();
        throw;
    }
}

EntryDecoders::~EntryDecoders()
{
    stop();
    for (std::thread& thread : threads_) thread.join();
}

void EntryDecoders::decode(PendingEntry& pending)
{
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(&pending);
    }
    queued_.notify_one();
}

bool EntryDecoders::isDecoded(const PendingEntry& pending)
{
    const std::lock_guard lock(mutex_);
    return pending.decoded;
}

void EntryDecoders::waitUntilDecoded(const PendingEntry& pending)
{
    std::unique_lock lock(mutex_);
    decoded_.wait(lock, [&] { return pending.decoded; });
}

bool EntryDecoders::anyFailed()
{
    const std::lock_guard lock(mutex_);
    return anyFailed_;
}

void EntryDecoders::stop()
{
    std::unique_lock lock(mutex_);
    stopping_ = true;
    queue_.clear();
    queued_.notify_all();
    // Workers notify decoded_ after each entry, so stop returns only once no worker still touches
    // an entry the caller may then free.
    decoded_.wait(lock, [&] { return busy_ == 0; });
}

void EntryDecoders::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // This is checked before the queue, so a stopping worker never takes another entry.
        if (stopping_) return;
        PendingEntry& pending = *queue_.front();
        queue_.pop_front();
        ++busy_;
        lock.unlock();
        // The reading thread leaves the entry alone until it is marked decoded.
        decodePendingEntry(pending);
        lock.lock();
        pending.decoded = true;
        anyFailed_ = anyFailed_ || pending.failure != nullptr;
        --busy_;
        decoded_.notify_all();
    }
}
