#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Times in the report are UTC: collectors in several time zones agree on
// what a day is.

// "2025-06-01" for a time in milliseconds since 1970-01-01 UTC.
std::string utcDay(std::int64_t ms);

// "2025-06-01 14:05" (UTC).
std::string utcMinute(std::int64_t ms);

// The start of the UTC day written "YYYY-MM-DD", in milliseconds since
// 1970-01-01; none for anything else, or for a day that does not exist.
std::optional<std::int64_t> utcDayStartMs(std::string_view date);
