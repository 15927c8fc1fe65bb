#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "funnel/events/stored_event.h"

// Where collected events live: a SQLite file, or a PostgreSQL database that
// several collectors write at once. Both hold the same two tables:
//
//   setup_events         id (ascending in the order stored), received_ms,
//                        event, product, machine, user_agent, client
//   setup_refused_posts  reason, count
//
// Each store owns one connection and is used by one thread at a time.
class EventStore {
public:
    virtual ~EventStore() = default;

    // Stores the events and adds the refusals to the counts, all in one
    // transaction: either everything is stored or nothing is (and the call
    // throws StoreError).
    virtual void write(const std::vector<StoredEvent>& events, const RefusalCounts& refusals) = 0;

    // Calls `visit` for every event received at or after `sinceMs` (of
    // `product` only, when given), in the order product, machine, time
    // received, then the order stored: the events of one machine come
    // together, in the order they arrived.
    virtual void readEvents(std::int64_t sinceMs, const std::optional<std::string>& product,
                            const std::function<void(const StoredEvent&)>& visit) = 0;

    virtual RefusalCounts readRefusals() = 0;
};

// Why a store could not be used: it could not be reached (a file that
// cannot be opened, a database that does not answer, a transaction that
// failed), or it was reached and is not an event store (not a database, or
// a database without the tables or with tables of another shape).
struct StoreError : std::runtime_error {
    enum class Kind { unavailable, notAStore };
    StoreError(Kind kind, const std::string& message) : std::runtime_error(message), kind(kind) {}
    Kind kind;
};

enum class StoreUse {
    collect,  // a collector: created when missing, tables too
    read,     // a report: must exist and hold the tables
};

// "postgresql://…" or "postgres://…" (libpq's connection URIs) name a
// PostgreSQL database; anything else is the path of a SQLite file.
bool isPostgresLocation(const std::string& location);

// Opens the store at `location`; throws StoreError saying why it cannot.
std::unique_ptr<EventStore> openEventStore(const std::string& location, StoreUse use);

std::unique_ptr<EventStore> openSqliteEventStore(const std::string& path, StoreUse use);
std::unique_ptr<EventStore> openPostgresEventStore(const std::string& uri, StoreUse use);
