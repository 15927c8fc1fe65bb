// The PostgreSQL event store, for publishers whose traffic needs several
// collectors: each collector holds one connection to the same database.
// Connection URIs are libpq's; a password belongs in ~/.pgpass or
// PGPASSFILE rather than in the URI, which every process list shows.
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "funnel/events/event_store.h"
#include "funnel/events/store_sql.h"

namespace {

// Collectors that start at once on a new database would race to create the
// same tables (CREATE TABLE IF NOT EXISTS is not safe against that): they
// take this transaction-scoped advisory lock first, one after the other. Its
// key is any fixed number that other users of the database are unlikely to
// lock: the letters SETUPEVT.
constexpr const char* createTablesLocked = "SELECT pg_advisory_xact_lock(6000294803936728660)";

// A statement that waits longer than this (a lock, a stuck server) fails,
// and with it the batch, instead of holding every post that waits for it.
constexpr const char* collectorStatementTimeout = "SET statement_timeout = 10000";

constexpr Oid int8Type = 20;
constexpr Oid int4Type = 23;
constexpr Oid textType = 25;

struct FinishConnection {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct ClearResult {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Connection = std::unique_ptr<PGconn, FinishConnection>;
using Result = std::unique_ptr<PGresult, ClearResult>;

// libpq's messages end in a newline; ours are one line.
std::string oneLine(const char* message)
{
    std::string text = message ? message : "";
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The text form of each parameter, as libpq takes them.
std::vector<const char*> valuesOf(const std::vector<std::string>& parameters)
{
    std::vector<const char*> values;
    for (const std::string& parameter : parameters) values.push_back(parameter.c_str());
    return values;
}

class PostgresEventStore final : public EventStore {
public:
    PostgresEventStore(const std::string& uri, StoreUse use) : use_(use)
    {
        connection_.reset(PQconnectdb(uri.c_str()));
        if (!connection_ || PQstatus(connection_.get()) != CONNECTION_OK) {
            throw StoreError(StoreError::Kind::unavailable,
                             "cannot connect to the event database: " + oneLine(PQerrorMessage(connection_.get())));
        }
        setUpSession();
    }

    void write(const std::vector<StoredEvent>& events, const RefusalCounts& refusals) override
    {
        reconnectWhenLost();
        // One round trip for the whole batch: the statements go out in a
        // pipeline and their results are read afterwards. A batch's results
        // are a few bytes a row, well within what the socket buffers hold
        // while the statements are still being sent.
        if (PQenterPipelineMode(connection_.get()) != 1) fail("cannot send to");
        std::size_t sent = 0;
        send("BEGIN", {}, &sent);
        for (const StoredEvent& event : events) {
            sendPrepared("insert_event",
                         {std::to_string(event.receivedMs), std::to_string(event.code), event.product, event.machine,
                          event.userAgent, event.client},
                         &sent);
        }
        for (const auto& [reason, count] : refusals) sendPrepared("add_refusals", {reason, std::to_string(count)}, &sent);
        send("COMMIT", {}, &sent);
        if (PQpipelineSync(connection_.get()) != 1) fail("cannot send to");
        const std::string error = collectPipelineResults(sent);
        PQexitPipelineMode(connection_.get());
        if (!error.empty()) {
            rollBackWhenStillOpen();
            throw StoreError(StoreError::Kind::unavailable, "cannot store events in the event database: " + error);
        }
    }

    void readEvents(std::int64_t sinceMs, const std::optional<std::string>& product,
                    const std::function<void(const StoredEvent&)>& visit) override
    {
        std::vector<std::string> parameters{std::to_string(sinceMs)};
        if (product) parameters.push_back(*product);
        const auto values = valuesOf(parameters);
        const std::string sql = storeSql::selectEvents(product.has_value());
        // Row by row: a large store need not fit in memory.
        if (PQsendQueryParams(connection_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                              nullptr, nullptr, 0) != 1 ||
            PQsetSingleRowMode(connection_.get()) != 1) {
            fail("cannot read from");
        }
        std::string error;
        StoredEvent event;
        while (Result result{PQgetResult(connection_.get())}) {
            const ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_SINGLE_TUPLE && error.empty()) {
                event.receivedMs = std::stoll(PQgetvalue(result.get(), 0, 0));
                event.code = std::stoi(PQgetvalue(result.get(), 0, 1));
                event.product = text(result.get(), 2);
                event.machine = text(result.get(), 3);
                event.userAgent = text(result.get(), 4);
                event.client = text(result.get(), 5);
                visit(event);
            } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && error.empty()) {
                error = oneLine(PQresultErrorMessage(result.get()));
            }
        }
        if (!error.empty()) throw StoreError(StoreError::Kind::notAStore, "cannot read events from the event database: " + error);
    }

    RefusalCounts readRefusals() override
    {
        const Result result{PQexec(connection_.get(), storeSql::selectRefusals)};
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
            throw StoreError(StoreError::Kind::notAStore, "cannot read the event database: " +
                                                              oneLine(PQresultErrorMessage(result.get())));
        }
        RefusalCounts counts;
        for (int row = 0; row < PQntuples(result.get()); ++row) counts[text(result.get(), row, 0)] += std::stoll(PQgetvalue(result.get(), row, 1));
        return counts;
    }

private:
    static std::string text(const PGresult* result, int column) { return text(result, 0, column); }
    static std::string text(const PGresult* result, int row, int column)
    {
        return std::string(PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column)));
    }

    [[noreturn]] void fail(const std::string& what) const
    {
        throw StoreError(StoreError::Kind::unavailable,
                         what + " the event database: " + oneLine(PQerrorMessage(connection_.get())));
    }

    void exec(const std::string& sql, ExecStatusType expected, StoreError::Kind kind)
    {
        const Result result{PQexec(connection_.get(), sql.c_str())};
        if (PQresultStatus(result.get()) != expected) {
            throw StoreError(kind, "cannot use the event database: " + oneLine(PQresultErrorMessage(result.get())));
        }
    }

    void prepare(const char* name, const char* sql, std::vector<Oid> types)
    {
        const Result result{PQprepare(connection_.get(), name, sql, static_cast<int>(types.size()), types.data())};
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
            throw StoreError(StoreError::Kind::notAStore,
                             "cannot use the event database: " + oneLine(PQresultErrorMessage(result.get())));
        }
    }

    // Everything a session needs; again after a reconnection, which starts a
    // new session.
    void setUpSession()
    {
        // The server's notices ("relation already exists, skipping") are no
        // news to a collector's operator.
        PQsetNoticeProcessor(connection_.get(), [](void*, const char*) {}, nullptr);
        if (PQsetClientEncoding(connection_.get(), "UTF8") != 0) fail("cannot use UTF-8 with");
        if (use_ == StoreUse::read) {
            exec("SELECT 1 FROM setup_events LIMIT 0", PGRES_TUPLES_OK, StoreError::Kind::notAStore);
            return;
        }
        exec(collectorStatementTimeout, PGRES_COMMAND_OK, StoreError::Kind::unavailable);
        exec(std::string("BEGIN; ") + createTablesLocked + "; " + storeSql::createTables(storeSql::postgresIdColumn) +
                 " COMMIT",
             PGRES_COMMAND_OK, StoreError::Kind::notAStore);
        prepare("insert_event", storeSql::insertEvent, {int8Type, int4Type, textType, textType, textType, textType});
        prepare("add_refusals", storeSql::addRefusals, {textType, int8Type});
    }

    // A database that restarted, or a connection that broke, is reached
    // again for the next batch; the batch that met the break has failed.
    void reconnectWhenLost()
    {
        if (PQstatus(connection_.get()) == CONNECTION_OK) return;
        PQreset(connection_.get());
        if (PQstatus(connection_.get()) != CONNECTION_OK) fail("cannot reach");
        setUpSession();
    }

    void send(const char* sql, const std::vector<std::string>& parameters, std::size_t* sent)
    {
        const auto values = valuesOf(parameters);
        if (PQsendQueryParams(connection_.get(), sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                              nullptr, 0) != 1) {
            abandonPipeline();
        }
        ++*sent;
    }

    void sendPrepared(const char* name, const std::vector<std::string>& parameters, std::size_t* sent)
    {
        const auto values = valuesOf(parameters);
        if (PQsendQueryPrepared(connection_.get(), name, static_cast<int>(values.size()), values.data(), nullptr,
                                nullptr, 0) != 1) {
            abandonPipeline();
        }
        ++*sent;
    }

    [[noreturn]] void abandonPipeline()
    {
        const std::string reason = oneLine(PQerrorMessage(connection_.get()));
        // The connection is in an unknown state: start afresh next time.
        PQreset(connection_.get());
        throw StoreError(StoreError::Kind::unavailable, "cannot send to the event database: " + reason);
    }

    // Reads the results of `sent` statements and the pipeline's end; the
    // first error, or "" when every statement succeeded.
    std::string collectPipelineResults(std::size_t sent)
    {
        std::string error;
        for (std::size_t i = 0; i <= sent; ++i) {
            Result result{PQgetResult(connection_.get())};
            if (!result) {
                if (error.empty()) error = oneLine(PQerrorMessage(connection_.get()));
                if (error.empty()) error = "the connection ended";
                return error;
            }
            const ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_PIPELINE_SYNC) return error;
            if (status == PGRES_FATAL_ERROR && error.empty()) error = oneLine(PQresultErrorMessage(result.get()));
            if (status == PGRES_PIPELINE_ABORTED && error.empty()) error = "the batch was aborted";
            // Each statement's results end with a null result.
            while (Result rest{PQgetResult(connection_.get())}) {
            }
        }
        return error;
    }

    void rollBackWhenStillOpen()
    {
        const PGTransactionStatusType state = PQtransactionStatus(connection_.get());
        if (state == PQTRANS_INTRANS || state == PQTRANS_INERROR) Result{PQexec(connection_.get(), "ROLLBACK")};
    }

    StoreUse use_;
    Connection connection_;
};

}  // namespace

std::unique_ptr<EventStore> openPostgresEventStore(const std::string& uri, StoreUse use)
{
    return std::make_unique<PostgresEventStore>(uri, use);
}
