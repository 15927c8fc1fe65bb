// The event stores against real databases: a SQLite file, and a PostgreSQL
// cluster of the test's own (skipped, saying why, where PostgreSQL cannot
// start on this machine; failed where it should and does not).
#include "funnel/events/event_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "test_paths.h"
#include "throwaway_postgres.h"

namespace {

// The test parameter: which database the store under test uses.
enum class Backend { sqlite, postgres };

ThrowawayPostgres& cluster()
{
    // One cluster object for the whole test program, constructed on the first call from the script
    // directory; every test makes its own database inside it.
    static ThrowawayPostgres postgres(sourceDir() / "tests/support/throwaway-postgres");
    return postgres;
}

// The defaults INT64_MIN and nullopt read everything; the callback copies each event into the
// vector.
std::vector<StoredEvent> readAllEvents(EventStore& store, std::int64_t sinceMs = INT64_MIN,
                                       const std::optional<std::string>& product = std::nullopt)
{
    std::vector<StoredEvent> events;
    store.readEvents(sinceMs, product, [&events](const StoredEvent& event) { events.push_back(event); });
    return events;
}

// One line per event, with the user agent in brackets so that an empty one shows as [].
std::string describe(const std::vector<StoredEvent>& events)
{
    std::string text;
    for (const StoredEvent& e : events) {
        text += std::to_string(e.receivedMs) + " " + std::to_string(e.code) + " " + e.product + " " + e.machine + " [" +
                e.userAgent + "] " + e.client + "\n";
    }
    return text;
}

StoredEvent event(std::int64_t atMs, int code, const std::string& product, const std::string& machine,
                  const std::string& userAgent = "Setup/1.1 (Windows 10 Build 18362; x64; en-US)")
{
    return {atMs, code, product, machine, userAgent, "127.0.0.1"};
}

// Runs SQL outside the store, as another program sharing the database would.
void runSql(Backend backend, const std::string& location, const std::string& sql)
{
    // For SQLite the location is a file path; for PostgreSQL it is a connection URI. An ASSERT
    // failure here returns only from runSql, not from the test.
    if (backend == Backend::sqlite) {
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(location.c_str(), &database), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(database, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(database);
        sqlite3_close(database);
        return;
    }
    // unique_ptr with PQfinish and PQclear closes the connection and frees the result on every
    // path.
    const std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(location.c_str()), &PQfinish);
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), sql.c_str()), &PQclear);
    EXPECT_EQ(PQresultStatus(result.get()), PGRES_COMMAND_OK) << PQresultErrorMessage(result.get());
}

class EventStoreTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // SQLite cases always run; PostgreSQL cases run only if the cluster started, and otherwise
        // skip or fail.
        if (GetParam() != Backend::postgres || cluster().started()) return;
        // Skipped only where PostgreSQL cannot start on this machine.
        if (cluster().cannotStartHere()) GTEST_SKIP() << cluster().whyNot();
        FAIL() << "the PostgreSQL cluster did not start: " << cluster().whyNot();
    }

    // A place no store has been yet.
    std::string freshLocation()
    {
        // locations_ numbers SQLite files inside this test's own dir_, while the static counter
        // numbers PostgreSQL databases across all tests, because they share one cluster and
        // database names must not repeat.
        ++locations_;
        if (GetParam() == Backend::sqlite) return (dir_ / ("events" + std::to_string(locations_) + ".sqlite")).string();
        static std::atomic<int> databases{0};
        const std::string uri = cluster().newDatabase("events" + std::to_string(++databases));
        // An empty URI is reported as a failure, but it is still returned and the test continues
        // with it.
        EXPECT_FALSE(uri.empty()) << "cannot make a database";
        return uri;
    }

    TempDir dir_;
    int locations_ = 0;
};

// Suffixes the instantiated test names, for example
// Stores/EventStoreTest.AddsUpTheRefusalsOfEveryCollector/Sqlite.
std::string backendName(const testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::sqlite ? "Sqlite" : "Postgres";
}

}  // namespace

TEST_P(EventStoreTest, GivesBackEveryEventWholeByMachineInTheOrderStored)
{
    const std::string location = freshLocation();
    {
        // The collector lives in its own scope, so it is closed before the reader opens.
        const auto collector = openEventStore(location, StoreUse::collect);
        collector->write({event(300, 9, "Vexo", "m2"), event(100, 5, "Vexo", "m2"),
                          event(200, 1, "Vex\xC3\xB6 \"quoted\" 'x' \\", "m1", ""), event(100, 0, "Vexo", "m2")},
                         {});
        // Another batch: the same time as earlier events, stored later.
        collector->write({event(100, 4, "Vexo", "m2"), event(50, 8, "Acme", "m9", "curl/8")}, {});
    }
    const auto reader = openEventStore(location, StoreUse::read);
    // Read order: each machine's events come together, machines by their earliest time (m9 at 50,
    // m2 at 100, m1 at 200), and within a machine by time with ties in write order, so codes 5, 0,
    // 4 at 100 and then 9 at 300.
    EXPECT_EQ(describe(readAllEvents(*reader)),
              "50 8 Acme m9 [curl/8] 127.0.0.1\n"
              "100 5 Vexo m2 [Setup/1.1 (Windows 10 Build 18362; x64; en-US)] 127.0.0.1\n"
              "100 0 Vexo m2 [Setup/1.1 (Windows 10 Build 18362; x64; en-US)] 127.0.0.1\n"
              "100 4 Vexo m2 [Setup/1.1 (Windows 10 Build 18362; x64; en-US)] 127.0.0.1\n"
              "300 9 Vexo m2 [Setup/1.1 (Windows 10 Build 18362; x64; en-US)] 127.0.0.1\n"
              "200 1 Vex\xC3\xB6 \"quoted\" 'x' \\ m1 [] 127.0.0.1\n");
    // sinceMs is inclusive: the events at 300 and 200 remain.
    EXPECT_EQ(readAllEvents(*reader, 200).size(), 2u);
    // Only the four events whose product is exactly "Vexo".
    EXPECT_EQ(readAllEvents(*reader, INT64_MIN, "Vexo").size(), 4u);
    // Vexo at 150 or later leaves only the event at 300.
    EXPECT_EQ(readAllEvents(*reader, 150, "Vexo").size(), 1u);
    // The product filter is case-sensitive.
    EXPECT_TRUE(readAllEvents(*reader, INT64_MIN, "vexo").empty());
}

TEST_P(EventStoreTest, AddsUpTheRefusalsOfEveryCollector)
{
    const std::string location = freshLocation();
    const auto first = openEventStore(location, StoreUse::collect);
    const auto second = openEventStore(location, StoreUse::collect);
    // Counts are summed per reason across both collectors and all writes: not JSON 2 + 3 = 5, too
    // large 1 + 4 = 5.
    first->write({}, {{"not JSON", 2}});
    second->write({event(1, 5, "Vexo", "m")}, {{"not JSON", 3}, {"too large", 1}});
    first->write({}, {{"too large", 4}});
    EXPECT_EQ(openEventStore(location, StoreUse::read)->readRefusals(),
              (RefusalCounts{{"not JSON", 5}, {"too large", 5}}));
}

TEST_P(EventStoreTest, CollectorsThatStartAtOnceShareTheNewSchema)
{
    // Collectors behind one load balancer start together on a new
    // database; each must find or make the tables without failing.
    constexpr int collectors = 8;
    // Three fresh locations, so that a race in creating the tables has more than one chance to
    // appear; the barrier releases all eight threads into openEventStore at once.
    for (int round = 0; round < 3; ++round) {
        const std::string location = freshLocation();
        std::barrier start(collectors);
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < collectors; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                try {
                    // Each thread writes one event at time i, so a successful round reads back
                    // exactly eight events.
                    openEventStore(location, StoreUse::collect)->write({event(i, 5, "Vexo", "m" + std::to_string(i))}, {});
                } catch (const StoreError& error) {
                    ++failures;
                    ADD_FAILURE() << error.what();
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(readAllEvents(*openEventStore(location, StoreUse::read)).size(), static_cast<std::size_t>(collectors));
    }
}

TEST_P(EventStoreTest, AReportNeedsAnExistingStore)
{
    const std::string empty = freshLocation();
    // For SQLite a fresh location is only a path with no file; creating an unrelated table turns
    // it into a real database that lacks the store's tables. A new PostgreSQL database is already
    // empty.
    if (GetParam() == Backend::sqlite) runSql(GetParam(), empty, "CREATE TABLE unrelated (x INTEGER)");
    try {
        openEventStore(empty, StoreUse::read);
        ADD_FAILURE() << "a database without the tables was read";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind, StoreError::Kind::notAStore) << error.what();
    }

    // For PostgreSQL, the last path part of the cluster URI is replaced with "missing", a database
    // that was never created.
    const std::string missing = GetParam() == Backend::sqlite ? (dir_ / "missing.sqlite").string()
                                                              : cluster().uri().substr(0, cluster().uri().rfind('/')) + "/missing";
    try {
        openEventStore(missing, StoreUse::read);
        ADD_FAILURE() << "a missing store was read";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind, StoreError::Kind::unavailable) << error.what();
    }
    if (GetParam() == Backend::sqlite) {
        // Opening for reading must not create the SQLite file as a side effect.
        EXPECT_FALSE(std::filesystem::exists(missing)) << "reading made a file";
    }
}

TEST_P(EventStoreTest, RefusesATableOfAnotherShape)
{
    const std::string location = freshLocation();
    // A table with the store's table name but other columns, which collect must refuse rather than
    // take over.
    runSql(GetParam(), location, "CREATE TABLE setup_events (id INTEGER PRIMARY KEY, name TEXT)");
    try {
        openEventStore(location, StoreUse::collect);
        ADD_FAILURE() << "a foreign setup_events table was taken";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind, StoreError::Kind::notAStore) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, EventStoreTest, testing::Values(Backend::sqlite, Backend::postgres), backendName);

TEST(SqliteEventStore, RefusesAFileThatIsNoDatabase)
{
    TempDir dir;
    // 4096 'x' bytes; the final check shows that neither use changed a byte of the file.
    writeText(dir / "notes.sqlite", std::string(4096, 'x'));
    for (const StoreUse use : {StoreUse::collect, StoreUse::read}) {
        try {
            openEventStore((dir / "notes.sqlite").string(), use);
            ADD_FAILURE() << "a text file was taken for a store";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.kind, StoreError::Kind::notAStore) << error.what();
        }
    }
    EXPECT_EQ(readAll(dir / "notes.sqlite"), Bytes(4096, 'x'));
}

class PostgresEventStore : public testing::Test {
protected:
    void SetUp() override
    {
        if (cluster().started()) return;
        if (cluster().cannotStartHere()) GTEST_SKIP() << cluster().whyNot();
        FAIL() << "the PostgreSQL cluster did not start: " << cluster().whyNot();
    }
};

TEST_F(PostgresEventStore, ABatchIsStoredWholeOrNotAtAll)
{
    // The static counter gives each run of this test within the process its own database name.
    static int database = 0;
    const std::string location = cluster().newDatabase("whole" + std::to_string(++database));
    const auto store = openEventStore(location, StoreUse::collect);
    // Text PostgreSQL cannot hold makes the third row fail: the two before
    // it, and the refusal count, must not stay.
    EXPECT_THROW(store->write({event(1, 5, "Vexo", "a"), event(2, 1, "Vexo", "a"), event(3, 9, "bad\xFF", "a")},
                              {{"not JSON", 1}}),
                 StoreError);
    // The store keeps working after a failed write, and only event 4 and no refusals are left.
    store->write({event(4, 5, "Vexo", "b")}, {});
    const auto reader = openEventStore(location, StoreUse::read);
    EXPECT_EQ(describe(readAllEvents(*reader)),
              "4 5 Vexo b [Setup/1.1 (Windows 10 Build 18362; x64; en-US)] 127.0.0.1\n");
    EXPECT_TRUE(reader->readRefusals().empty());
}

TEST_F(PostgresEventStore, ReconnectsAfterTheConnectionBroke)
{
    // The fixed name "reconnect" is the datname the SQL below matches on.
    const std::string location = cluster().newDatabase("reconnect");
    const auto store = openEventStore(location, StoreUse::collect);
    store->write({event(1, 5, "Vexo", "a")}, {});
    // The database ends every other session, as a restart would.
    runSql(Backend::postgres, cluster().uri(),
           "DO $$ BEGIN PERFORM pg_terminate_backend(pid) FROM pg_stat_activity"
           " WHERE datname = 'reconnect' AND pid <> pg_backend_pid(); END $$");
    // The first write after the sessions are ended fails; the next one succeeds, so the store
    // reconnects after the failure. The reader then sees events 1 and 3 and only the refusal from
    // the successful write.
    EXPECT_THROW(store->write({event(2, 1, "Vexo", "a")}, {}), StoreError);
    store->write({event(3, 9, "Vexo", "a")}, {{"too large", 1}});
    const auto reader = openEventStore(location, StoreUse::read);
    EXPECT_EQ(readAllEvents(*reader).size(), 2u);
    EXPECT_EQ(reader->readRefusals(), (RefusalCounts{{"too large", 1}}));
}
