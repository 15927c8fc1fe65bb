/*
 * Converts millisecond timestamps to UTC day and minute text, and a "YYYY-MM-DD" text back to its
 * day's start, with std::chrono calendar types. utcTime splits a time into its civil day and the
 * time since that midnight, which utcDay and utcMinute format.
 */
#include "funnel/report/report_time.h"

#include <chrono>
#include <cstdio>

namespace {

using namespace std::chrono;

std::optional<int> digits(std::string_view text)
{
    int value = 0;
    for (const char c : text) {
        // Only ASCII digits pass: no sign, no space. An empty text gives 0.
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

struct UtcTime {
    year_month_day day;
    hh_mm_ss<milliseconds> time;
};

UtcTime utcTime(std::int64_t ms)
{
    const sys_time<milliseconds> point{milliseconds(ms)};
    // floor, not truncation, so a time before 1970 falls on its own day with a non-negative time
    // of day.
    const sys_days day = floor<days>(point);
    return {year_month_day(day), hh_mm_ss<milliseconds>(point - day)};
}

std::string dayText(const year_month_day& day)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return text;
}

}  // namespace

std::string utcDay(std::int64_t ms)
{
    return dayText(utcTime(ms).day);
}

std::string utcMinute(std::int64_t ms)
{
    const UtcTime time = utcTime(ms);
    char clock[16];
    std::snprintf(clock, sizeof clock, " %02d:%02d", static_cast<int>(time.time.hours().count()),
                  static_cast<int>(time.time.minutes().count()));
    return dayText(time.day) + clock;
}

std::optional<std::int64_t> utcDayStartMs(std::string_view date)
{
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
    const auto y = digits(date.substr(0, 4));
    const auto m = digits(date.substr(5, 2));
    const auto d = digits(date.substr(8, 2));
    if (!y || !m || !d) return std::nullopt;
    const year_month_day day{year(*y), month(static_cast<unsigned>(*m)), std::chrono::day(static_cast<unsigned>(*d))};
    // ok() refuses a month outside 1 to 12 or a day its month lacks, such as 02-30.
    if (!day.ok()) return std::nullopt;
    return duration_cast<milliseconds>(sys_days(day).time_since_epoch()).count();
}
