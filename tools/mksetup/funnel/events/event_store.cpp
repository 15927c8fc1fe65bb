/*
 * Chooses the store backend from the location's scheme, and every other location is a SQLite path.
 */
#include "funnel/events/event_store.h"

bool isPostgresLocation(const std::string& location)
{
    // Both URI prefixes libpq accepts are recognised.
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::unique_ptr<EventStore> openEventStore(const std::string& location, StoreUse use)
{
    if (isPostgresLocation(location)) return openPostgresEventStore(location, use);
    return openSqliteEventStore(location, use);
}
