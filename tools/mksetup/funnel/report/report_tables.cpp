/*
 * Turns a product's funnel and the report's refusals into ReportTable values that both the text
 * and the HTML renderer draw. row builds each row with its raw counts for charts and their text
 * for display, and callers then append cells such as percentages. tablesOf fixes the order of a
 * product's tables, and the summary functions build the one-line headers, with times from the UTC
 * formatters.
 */
#include "funnel/report/report_tables.h"

#include <cstdio>

#include "funnel/report/report_time.h"

namespace {

std::string number(Count value)
{
    return std::to_string(value);
}

// cells start with one text per number, in order, then the extra cells, so headings must follow
// that order after the label's.
ReportRow row(std::string label, std::vector<Count> numbers, std::vector<std::string> extraCells = {})
{
    ReportRow result{std::move(label), {}, numbers};
    for (const Count value : numbers) result.cells.push_back(number(value));
    for (std::string& cell : extraCells) result.cells.push_back(std::move(cell));
    return result;
}

std::string timeSpan(std::int64_t firstMs, std::int64_t lastMs)
{
    return utcMinute(firstMs) + " to " + utcMinute(lastMs) + " UTC";
}

ReportTable funnelTable(const ProductFunnel& p)
{
    ReportTable table{"Funnel", {"step", "machines", "of the step before", "of ran Setup"}, {}, ChartKind::bars};
    const std::pair<const char*, Count> steps[] = {
        {"ran Setup", p.ranSetup},
        {"started installing (5)", p.started},
        {"reached the package (0, 1)", p.reachedPackage},
        {"completed (9)", p.completed},
    };
    // before holds the previous step's machines; the first step has none and shows "-". With 10
    // that ran Setup, 8 that started and 6 that reached the package, the third row shows 75.0% and
    // 60.0%.
    Count before = 0;
    bool first = true;
    for (const auto& [label, machines] : steps) {
        ReportRow step = row(label, {machines});
        step.cells.push_back(first ? "-" : percentOf(machines, before));
        step.cells.push_back(percentOf(machines, p.ranSetup));
        table.rows.push_back(std::move(step));
        before = machines;
        first = false;
    }
    return table;
}

ReportTable runEndTable(const ProductFunnel& p)
{
    ReportTable table{"How runs ended", {"outcome", "runs", "of runs", "machines"}, {}, ChartKind::bars};
    // One suffix for each RunEnd, indexed by its value, so this list must keep the enum's order
    // and its runEndCount entries.
    const char* codes[runEndCount] = {" (9)", " (4)", " (2)", " (3)", " (6)", ""};
    for (std::size_t i = 0; i < runEndCount; ++i) {
        ReportRow end = row(std::string(runEndName(static_cast<RunEnd>(i))) + codes[i], {p.runsEnded[i]});
        // The share is of runs; the machine count follows it without a share.
        end.cells.push_back(percentOf(p.runsEnded[i], p.runs));
        end.cells.push_back(number(p.machinesEnded[i]));
        table.rows.push_back(std::move(end));
    }
    return table;
}

ReportTable packageTable(const ProductFunnel& p)
{
    ReportTable table{"Package", {"source", "runs", "machines"}, {}, ChartKind::bars};
    // Only runs are charted; machines go in as an extra cell after the runs cell, matching the
    // headings.
    table.rows.push_back(row("downloaded (0)", {p.downloadRuns}, {number(p.downloadMachines)}));
    table.rows.push_back(row("  of which failed (4)", {p.failedDownloadRuns}, {number(p.failedDownloadMachines)}));
    table.rows.push_back(row("beside Setup (1)", {p.localPackageRuns}, {number(p.localPackageMachines)}));
    return table;
}

ReportTable otherStepsTable(const ProductFunnel& p)
{
    ReportTable table{"Upgrades, uninstalls, updates", {"machines that", "machines"}, {}, ChartKind::bars};
    table.rows.push_back(row("upgraded (7, then 9)", {p.upgradedMachines}));
    table.rows.push_back(row("uninstalled (8)", {p.uninstalledMachines}));
    table.rows.push_back(row("ran as updater (10)", {p.updaterMachines}));
    return table;
}

ReportTable dayTable(const ProductFunnel& p)
{
    ReportTable table{"By day (UTC)", {"day", "installs", "upgrades", "uninstalls"}, {}, ChartKind::daySeries};
    // Each day gives three numbers, which dayChart draws as three series and legend names from
    // headings 1 to 3.
    for (const auto& [day, counts] : p.days) table.rows.push_back(row(day, {counts.installs, counts.upgrades, counts.uninstalls}));
    return table;
}

// Rows follow the map's key order, sorted by label and not by count.
ReportTable machineCountTable(std::string title, std::string heading, const std::map<std::string, Count>& counts)
{
    ReportTable table{std::move(title), {std::move(heading), "machines"}, {}, ChartKind::bars};
    for (const auto& [label, machines] : counts) table.rows.push_back(row(label, {machines}));
    return table;
}

ReportTable otherEventTable(const ProductFunnel& p)
{
    ReportTable table{"Other event codes", {"code", "events"}, {}, ChartKind::none};
    for (const auto& [code, events] : p.otherEvents) table.rows.push_back(row(std::to_string(code), {events}));
    return table;
}

}  // namespace

// A part larger than its whole passes 100%: 3 of 2 gives 150.0%.
std::string percentOf(Count part, Count whole)
{
    if (whole == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

std::vector<ReportTable> tablesOf(const ProductFunnel& product)
{
    // This order is the order of the panels on the page and of the tables in the terminal.
    std::vector<ReportTable> tables{funnelTable(product), runEndTable(product), packageTable(product),
                                    otherStepsTable(product), dayTable(product),
                                    machineCountTable("Windows", "version (last event)", product.windowsVersions),
                                    machineCountTable("Processor", "architecture", product.architectures)};
    // The table of other codes appears only when there are such events.
    if (!product.otherEvents.empty()) tables.push_back(otherEventTable(product));
    return tables;
}

std::string productTitle(const ProductFunnel& product)
{
    return product.product.empty() ? "(no product name)" : product.product;
}

std::string productSummary(const ProductFunnel& product)
{
    // Singular and plural are chosen separately, as in "1 event from 2 machines".
    return number(product.events) + (product.events == 1 ? " event" : " events") + " from " + number(product.machines) +
           (product.machines == 1 ? " machine, " : " machines, ") +
           timeSpan(product.firstReceivedMs, product.lastReceivedMs);
}

std::string reportSummary(const FunnelReport& report, const ReportScope& scope)
{
    std::string scopeText;
    // With both fields set, the suffix reads " (product P, since D)"; with only since, " (since
    // D)"; with neither, nothing.
    if (!scope.product.empty()) scopeText += "product " + scope.product;
    if (!scope.since.empty()) scopeText += (scopeText.empty() ? "" : ", ") + std::string("since ") + scope.since;
    if (!scopeText.empty()) scopeText = " (" + scopeText + ")";
    // With no events, the product count and the time span are left out.
    if (report.events == 0) return "No events" + scopeText;
    const std::size_t products = report.products.size();
    return number(report.events) + (report.events == 1 ? " event" : " events") + " of " + std::to_string(products) +
           (products == 1 ? " product, " : " products, ") + timeSpan(report.firstReceivedMs, report.lastReceivedMs) +
           scopeText;
}

ReportTable refusalTable(const FunnelReport& report)
{
    Count total = 0;
    // The total goes into the title, so the title can stand alone when no row follows.
    for (const auto& [reason, count] : report.refusals) total += count;
    ReportTable table{"Posts refused by the collectors: " + number(total), {"reason", "posts"}, {}, ChartKind::none};
    for (const auto& [reason, count] : report.refusals) table.rows.push_back(row(reason, {count}));
    return table;
}
