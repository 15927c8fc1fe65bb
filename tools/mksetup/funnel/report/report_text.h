#pragma once

#include <string>
#include <string_view>

#include "funnel/report/funnel.h"
#include "funnel/report/report_tables.h"

// The report for a terminal: plain text, tables in columns.
std::string renderReportText(const FunnelReport& report, const ReportScope& scope);

// Text that came from events (product names, User-Agents) is anyone's: its
// control characters could move a terminal's cursor, change its title or
// hide lines, and bidirectional overrides could reorder what is shown. They
// are written as \xNN or \u{NNNN} instead; the rest stays as it is.
std::string terminalSafe(std::string_view text);
