/*
 * Streams the store's events through tallyEvent into one tally, then finishes it with the store's
 * refusals.
 */
#include "funnel/report/report_source.h"

FunnelReport readFunnelReport(EventStore& store, std::int64_t sinceMs, const std::optional<std::string>& product)
{
    FunnelTally tally;
    store.readEvents(sinceMs, product, [&tally](const StoredEvent& event) { tallyEvent(tally, event); });
    return finishTally(tally, store.readRefusals());
}
