#pragma once

#include <cstdint>
#include <map>
#include <string>

// One event as the collector stores it: what Setup posted, and what the
// collector saw of the request.
struct StoredEvent {
    std::int64_t receivedMs = 0;  // when it arrived: milliseconds since 1970-01-01 UTC
    std::int32_t code = 0;        // "event"
    std::string product;          // "prod"
    std::string machine;          // "uuid"
    std::string userAgent;        // the request's User-Agent ("" when none)
    std::string client;           // the address the request came from
};

// Refused posts by reason (refusalName), as the collectors counted them.
using RefusalCounts = std::map<std::string, std::int64_t>;
