// The SQLite event store: one file in WAL mode, so that a report can read
// while a collector writes, and several collectors on one machine can share
// the file (one writes at a time; the others wait up to busyTimeoutMs).
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <thread>

#include "funnel/events/event_store.h"
#include "funnel/events/store_sql.h"

namespace {

constexpr int busyTimeoutMs = 5000;

struct CloseDatabase {
    void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

StoreError::Kind kindOf(int result)
{
    const int primary = result & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_ERROR
               ? StoreError::Kind::notAStore
               : StoreError::Kind::unavailable;
}

class SqliteEventStore final : public EventStore {
public:
    SqliteEventStore(const std::string& path, StoreUse use) : path_(path)
    {
        sqlite3* opened = nullptr;
        const int flags = use == StoreUse::collect ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
        const int result = sqlite3_open_v2(path.c_str(), &opened, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        database_.reset(opened);
        if (result != SQLITE_OK) fail("cannot open", result);
        sqlite3_extended_result_codes(database_.get(), 1);
        sqlite3_busy_timeout(database_.get(), busyTimeoutMs);
        if (use == StoreUse::collect) {
            useWriteAheadLog();
            // A commit is safe from a crash of the collector (not from a
            // power cut) without a disk flush for every batch.
            run("PRAGMA synchronous=NORMAL");
            // Two collectors may start at once on a new file: the immediate
            // transaction lets one create the tables while the other waits.
            run("BEGIN IMMEDIATE");
            run(storeSql::createTables(storeSql::sqliteIdColumn));
            run("COMMIT");
            insertEvent_ = prepare(storeSql::insertEvent);
            addRefusals_ = prepare(storeSql::addRefusals);
        } else {
            prepare(storeSql::selectRefusals);  // a file without our tables is refused now
        }
    }

    void write(const std::vector<StoredEvent>& events, const RefusalCounts& refusals) override
    {
        run("BEGIN IMMEDIATE");
        try {
            for (const StoredEvent& event : events) insert(event);
            for (const auto& [reason, count] : refusals) addRefusal(reason, count);
            run("COMMIT");
        } catch (...) {
            sqlite3_exec(database_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    void readEvents(std::int64_t sinceMs, const std::optional<std::string>& product,
                    const std::function<void(const StoredEvent&)>& visit) override
    {
        const Statement select = prepare(storeSql::selectEvents(product.has_value()));
        sqlite3_bind_int64(select.get(), 1, sinceMs);
        if (product) bindText(select.get(), 2, *product);
        StoredEvent event;
        while (step(select.get())) {
            event.receivedMs = sqlite3_column_int64(select.get(), 0);
            event.code = sqlite3_column_int(select.get(), 1);
            event.product = columnText(select.get(), 2);
            event.machine = columnText(select.get(), 3);
            event.userAgent = columnText(select.get(), 4);
            event.client = columnText(select.get(), 5);
            visit(event);
        }
    }

    RefusalCounts readRefusals() override
    {
        const Statement select = prepare(storeSql::selectRefusals);
        RefusalCounts counts;
        while (step(select.get())) counts[columnText(select.get(), 0)] += sqlite3_column_int64(select.get(), 1);
        return counts;
    }

private:
    [[noreturn]] void fail(const std::string& what, int result) const
    {
        const char* reason = database_ ? sqlite3_errmsg(database_.get()) : sqlite3_errstr(result);
        throw StoreError(kindOf(result), what + " the event store " + path_ + ": " + reason);
    }

    void run(const std::string& sql)
    {
        const int result = sqlite3_exec(database_.get(), sql.c_str(), nullptr, nullptr, nullptr);
        if (result != SQLITE_OK) fail("cannot use", result);
    }

    // WAL: readers never wait for the writer. Switching a new file to it
    // needs the file to itself, and SQLite does not wait for that as it
    // waits for other locks: while another collector is setting up the same
    // file, try again, up to the busy time-out.
    void useWriteAheadLog()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
        while (true) {
            const int result = sqlite3_exec(database_.get(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            const int primary = result & 0xFF;
            if (result == SQLITE_OK) return;
            if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || std::chrono::steady_clock::now() > deadline) {
                fail("cannot use", result);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    Statement prepare(const std::string& sql)
    {
        sqlite3_stmt* prepared = nullptr;
        const int result = sqlite3_prepare_v2(database_.get(), sql.c_str(), -1, &prepared, nullptr);
        Statement statement(prepared);
        if (result != SQLITE_OK) fail("cannot use", result);
        return statement;
    }

    // True while there is a row; false at the end.
    bool step(sqlite3_stmt* statement)
    {
        const int result = sqlite3_step(statement);
        if (result == SQLITE_ROW) return true;
        if (result != SQLITE_DONE) fail("cannot use", result);
        return false;
    }

    static void bindText(sqlite3_stmt* statement, int index, const std::string& text)
    {
        sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }

    static std::string columnText(sqlite3_stmt* statement, int column)
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))) : std::string();
    }

    void insert(const StoredEvent& event)
    {
        sqlite3_stmt* statement = insertEvent_.get();
        sqlite3_reset(statement);
        sqlite3_bind_int64(statement, 1, event.receivedMs);
        sqlite3_bind_int(statement, 2, event.code);
        bindText(statement, 3, event.product);
        bindText(statement, 4, event.machine);
        bindText(statement, 5, event.userAgent);
        bindText(statement, 6, event.client);
        step(statement);
    }

    void addRefusal(const std::string& reason, std::int64_t count)
    {
        sqlite3_stmt* statement = addRefusals_.get();
        sqlite3_reset(statement);
        bindText(statement, 1, reason);
        sqlite3_bind_int64(statement, 2, count);
        step(statement);
    }

    std::string path_;
    Database database_;
    Statement insertEvent_;
    Statement addRefusals_;
};

}  // namespace

std::unique_ptr<EventStore> openSqliteEventStore(const std::string& path, StoreUse use)
{
    return std::make_unique<SqliteEventStore>(path, use);
}
