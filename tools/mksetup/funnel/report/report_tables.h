#pragma once

#include <string>
#include <vector>

#include "funnel/report/funnel.h"

// The report's numbers as labelled tables, the same for the terminal and
// for the page, so that both always show the same thing.

enum class ChartKind {
    none,
    bars,       // one bar a row, as long as the row's first number
    daySeries,  // one group a row (a day), one bar for each number
};

struct ReportRow {
    std::string label;
    std::vector<std::string> cells;  // as shown
    std::vector<Count> numbers;      // what the chart draws
};

struct ReportTable {
    std::string title;
    std::vector<std::string> headings;  // the label column's, then the cells'
    std::vector<ReportRow> rows;
    ChartKind chart = ChartKind::bars;
};

// "66.7%", or "-" when there is nothing to divide by.
std::string percentOf(Count part, Count whole);

std::vector<ReportTable> tablesOf(const ProductFunnel& product);

// The product's name as sent, or "(no product name)" for an empty one.
std::string productTitle(const ProductFunnel& product);

// "12 events from 3 machines, 2025-06-01 10:00 to 2025-06-02 11:00 UTC"
std::string productSummary(const ProductFunnel& product);

// What the report covers, as given on the command line.
struct ReportScope {
    std::string product;  // "" for all
    std::string since;    // "YYYY-MM-DD", "" for all time
};

// "12 events of 2 products, 2025-06-01 10:00 to 2025-06-02 11:00 UTC"
// followed by the scope, or "No events" with it.
std::string reportSummary(const FunnelReport& report, const ReportScope& scope);

// The refused posts: "Posts refused by the collectors: 3" and one row by reason.
ReportTable refusalTable(const FunnelReport& report);
