#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "funnel/events/event_store.h"
#include "funnel/report/funnel.h"

// The funnel of the events a store holds: those received at or after
// `sinceMs`, of `product` only when one is given.
FunnelReport readFunnelReport(EventStore& store, std::int64_t sinceMs, const std::optional<std::string>& product);
