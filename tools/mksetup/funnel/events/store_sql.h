#pragma once

#include <string>

// The statements both stores run. Parameters are written $1, $2, …, which
// PostgreSQL reads as positions and SQLite as names numbered in the order
// they first appear: the same text serves both.
namespace storeSql {

// The only difference between the stores' schemas: how the ascending id is
// made.
inline constexpr const char* sqliteIdColumn = "id INTEGER PRIMARY KEY";
inline constexpr const char* postgresIdColumn = "id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY";

inline std::string createTables(const char* idColumn)
{
    return std::string("CREATE TABLE IF NOT EXISTS setup_events (") + idColumn +
           ", received_ms BIGINT NOT NULL, event INTEGER NOT NULL, product TEXT NOT NULL,"
           " machine TEXT NOT NULL, user_agent TEXT NOT NULL, client TEXT NOT NULL);"
           // The report reads each machine's events together, in order.
           " CREATE INDEX IF NOT EXISTS setup_events_by_machine ON setup_events (product, machine, received_ms, id);"
           " CREATE TABLE IF NOT EXISTS setup_refused_posts (reason TEXT PRIMARY KEY, count BIGINT NOT NULL);";
}

inline constexpr const char* insertEvent =
    "INSERT INTO setup_events (received_ms, event, product, machine, user_agent, client)"
    " VALUES ($1, $2, $3, $4, $5, $6)";

inline constexpr const char* addRefusals =
    "INSERT INTO setup_refused_posts (reason, count) VALUES ($1, $2)"
    " ON CONFLICT (reason) DO UPDATE SET count = setup_refused_posts.count + excluded.count";

inline std::string selectEvents(bool ofOneProduct)
{
    return std::string("SELECT received_ms, event, product, machine, user_agent, client FROM setup_events"
                       " WHERE received_ms >= $1") +
           (ofOneProduct ? " AND product = $2" : "") + " ORDER BY product, machine, received_ms, id";
}

inline constexpr const char* selectRefusals = "SELECT reason, count FROM setup_refused_posts ORDER BY reason";

}  // namespace storeSql
