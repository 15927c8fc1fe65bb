#pragma once

#include <string>
#include <string_view>

#include "funnel/report/funnel.h"
#include "funnel/report/report_tables.h"

// The report as one self-contained HTML page: inline CSS and SVG charts, no
// scripts and nothing loaded from elsewhere (its own Content-Security-Policy
// forbids both), light or dark as the reader's system prefers.
std::string renderReportHtml(const FunnelReport& report, const ReportScope& scope);

// Product names and User-Agents come from anyone who can post an event:
// every text is escaped, in element content and attribute values alike.
std::string escapeHtml(std::string_view text);
