/*
 * Tests EventWriter with a RecordingStore that can block inside write, and with a real SQLite
 * store under many threads. The test and the store coordinate through Shared: the test sets
 * holdWrites, waits for writing to turn true so it knows a batch is in flight, queues more posts,
 * then clears holdWrites and notifies so the write can finish. writeCalls and failingCall make a
 * chosen write throw StoreError, and recorded batches and refusals show what each write received.
 * The tests check how posts made during a write are batched, how a failed batch's refusals carry
 * over, and what stop writes and reports.
 */
#include "funnel/events/event_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "test_paths.h"

namespace {

using namespace std::chrono_literals;

// A store that records each batch, can hold the writer inside a write until
// released, and can fail on demand.
struct RecordingStore : EventStore {
    // Held through a shared_ptr because the writer owns the store through a unique_ptr while the
    // test keeps its own handle to inspect and steer it.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::vector<StoredEvent>> batches;
        std::vector<RefusalCounts> refusals;
        bool holdWrites = false;
        bool writing = false;
        int writeCalls = 0;
        int failingCall = 0;  // the number of the call that fails, from 1; 0: none
    };
    explicit RecordingStore(std::shared_ptr<Shared> shared) : shared(std::move(shared)) {}

    void write(const std::vector<StoredEvent>& events, const RefusalCounts& refusals) override
    {
        // The mutex is held for the whole call except while waiting; writing is set and announced
        // first so that a waiting test sees the batch has started.
        std::unique_lock lock(shared->mutex);
        shared->writing = true;
        shared->changed.notify_all();
        shared->changed.wait(lock, [this] { return !shared->holdWrites; });
        shared->writing = false;
        // The counter is incremented before the check, so failingCall 2 makes the second write
        // throw; a failed write records neither its events nor its refusals.
        if (++shared->writeCalls == shared->failingCall) {
            throw StoreError(StoreError::Kind::unavailable, "the test's store fails");
        }
        shared->batches.push_back(events);
        shared->refusals.push_back(refusals);
    }
    // The writer tests never read, so these do nothing.
    void readEvents(std::int64_t, const std::optional<std::string>&, const std::function<void(const StoredEvent&)>&) override {}
    RefusalCounts readRefusals() override { return {}; }

    std::shared_ptr<Shared> shared;
};

StoredEvent event(int code)
{
    // receivedMs and code are both the given number, and the machine is "m" plus that number.
    return {code, code, "Vexo", "m" + std::to_string(code), "", "127.0.0.1"};
}

template <typename Condition>
bool eventually(Condition condition)
{
    // Up to 1000 checks 5 ms apart, about 5 s, then one last check.
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

}  // namespace

TEST(EventWriter, PostsThatArriveDuringAWriteGoTogetherInTheNextBatch)
{
    auto shared = std::make_shared<RecordingStore::Shared>();
    shared->holdWrites = true;
    EventWriter writer(std::make_unique<RecordingStore>(shared));

    std::vector<std::thread> posts;
    std::atomic<int> stored{0};
    // Each post runs in its own thread because store blocks until its batch is written; its bool
    // result is added to stored.
    const auto post = [&](int code) { posts.emplace_back([&, code] { stored += writer.store(event(code)); }); };
    post(0);
    {
        std::unique_lock lock(shared->mutex);
        // Waits until the first post's write is inside the store, so that the later posts have to
        // queue behind it.
        ASSERT_TRUE(shared->changed.wait_for(lock, 5s, [&] { return shared->writing; }));
    }
    for (int code = 1; code <= 9; ++code) post(code);
    // All nine posts are waiting in the queue before the write is released.
    ASSERT_TRUE(eventually([&] { return writer.queued() == 9; }));
    {
        std::lock_guard lock(shared->mutex);
        shared->holdWrites = false;
    }
    shared->changed.notify_all();
    for (std::thread& thread : posts) thread.join();

    EXPECT_EQ(stored, 10);
    // One batch of 1 and then one batch of 9: posts that arrived during a write were gathered into
    // a single next batch.
    ASSERT_EQ(shared->batches.size(), 2u);
    EXPECT_EQ(shared->batches[0].size(), 1u);
    EXPECT_EQ(shared->batches[1].size(), 9u);
    EXPECT_EQ(writer.stop().stored, 10);
}

TEST(EventWriter, AFailedBatchIsReportedAndItsRefusalsAreKeptForTheNext)
{
    auto shared = std::make_shared<RecordingStore::Shared>();
    shared->holdWrites = true;
    // The second write throws.
    shared->failingCall = 2;
    EventWriter writer(std::make_unique<RecordingStore>(shared));

    // The first batch is being written while the second gathers: one event
    // and two refusals. The second fails.
    std::thread first([&] { EXPECT_TRUE(writer.store(event(1))); });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(shared->mutex);
        return shared->writing;
    }));
    // Both refusals are counted while the first write is held, so they belong to the second batch.
    writer.countRefusal("not JSON");
    writer.countRefusal("not JSON");
    std::thread second([&] { EXPECT_FALSE(writer.store(event(2))); });
    ASSERT_TRUE(eventually([&] { return writer.queued() == 1; }));
    {
        std::lock_guard lock(shared->mutex);
        shared->holdWrites = false;
    }
    shared->changed.notify_all();
    first.join();
    second.join();

    // The third write carries event 3 together with the two refusals kept from the failed batch;
    // refusals[1] is that write's, since the failed one recorded nothing.
    EXPECT_TRUE(writer.store(event(3)));
    const EventWriter::Totals totals = writer.stop();
    EXPECT_EQ(totals.stored, 2);
    EXPECT_EQ(totals.notStored, 1);
    EXPECT_EQ(totals.refused, (RefusalCounts{{"not JSON", 2}}));
    // Nothing is unsaved because the carried-over refusals were saved by the third write.
    EXPECT_TRUE(totals.refusalsUnsaved.empty());
    ASSERT_EQ(shared->batches.size(), 2u);
    EXPECT_EQ(shared->batches[1].at(0).code, 3);
    EXPECT_EQ(shared->refusals[1], (RefusalCounts{{"not JSON", 2}}));
}

TEST(EventWriter, StoppingWritesWhatIsLeftAndTakesNothingMore)
{
    auto shared = std::make_shared<RecordingStore::Shared>();
    EventWriter writer(std::make_unique<RecordingStore>(shared));
    writer.countRefusal("too large");
    // stop writes a pending refusal even when no event is waiting.
    const EventWriter::Totals totals = writer.stop();
    EXPECT_EQ(totals.refused, (RefusalCounts{{"too large", 1}}));
    EXPECT_TRUE(totals.refusalsUnsaved.empty());
    ASSERT_FALSE(shared->refusals.empty());
    EXPECT_EQ(shared->refusals.back(), (RefusalCounts{{"too large", 1}}));

    // After stop, store returns false, and a refusal counted afterwards is only reported as
    // unsaved by a second stop.
    EXPECT_FALSE(writer.store(event(5)));
    writer.countRefusal("not JSON");
    EXPECT_EQ(writer.stop().refusalsUnsaved, (RefusalCounts{{"not JSON", 1}}));
}

TEST(EventWriter, ManyPostsAtOnceAllReachARealStore)
{
    TempDir dir;
    const std::string location = (dir / "events.sqlite").string();
    // 20 threads each post 100 events with distinct codes, 2000 in all, to a real SQLite store.
    EventWriter writer(openEventStore(location, StoreUse::collect));
    constexpr int clients = 20;
    constexpr int eachPosts = 100;
    std::atomic<int> stored{0};
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back([&, client] {
            for (int i = 0; i < eachPosts; ++i) stored += writer.store(event(client * eachPosts + i));
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(stored, clients * eachPosts);
    EXPECT_EQ(writer.stop().stored, clients * eachPosts);
    std::size_t read = 0;
    // Reads with no time or product filter and counts rows, which must equal the 2000 posted.
    openEventStore(location, StoreUse::read)->readEvents(INT64_MIN, std::nullopt, [&read](const StoredEvent&) { ++read; });
    EXPECT_EQ(read, static_cast<std::size_t>(clients * eachPosts));
}
