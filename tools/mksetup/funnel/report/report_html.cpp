/*
 * Builds the report as one HTML page: a head with the inline style sheet, one section for each
 * product holding a grid of panels from tablesOf, then a section for refused posts. panel turns
 * each table into its title, a chart chosen by its ChartKind, and the table itself. The charts are
 * SVG strings whose numbers are printed through format. All text taken from the report passes
 * through escapeHtml first.
 */
#include "funnel/report/report_html.h"

#include <algorithm>
#include <cstdio>

namespace {

// Colours are custom properties that the dark scheme sets again, so the SVG uses classes (bar, s1
// to s3) rather than fixed colours. The three series here must stay in step with the three that
// dayChart and legend draw.
constexpr const char* pageStyle = R"CSS(
:root { color-scheme: light dark;
  --page: #ffffff; --text: #1d232a; --muted: #5b6570; --rule: #d9dee3; --panel: #f5f7f9;
  --bar: #2f6bd8; --series1: #2f6bd8; --series2: #15936a; --series3: #c2671c; }
@media (prefers-color-scheme: dark) { :root {
  --page: #101317; --text: #e4e8ec; --muted: #98a2ad; --rule: #2b323a; --panel: #181d23;
  --bar: #6b9dff; --series1: #6b9dff; --series2: #3cc793; --series3: #f0a35a; } }
* { box-sizing: border-box; }
body { margin: 0 auto; padding: 24px; max-width: 1040px; background: var(--page); color: var(--text);
  font: 15px/1.45 system-ui, -apple-system, "Segoe UI", sans-serif; }
h1 { font-size: 1.5em; margin: 0 0 4px; }
h2 { font-size: 1.25em; margin: 32px 0 2px; padding-top: 16px; border-top: 2px solid var(--rule); overflow-wrap: anywhere; }
h3 { font-size: 1em; margin: 0 0 8px; }
.summary { color: var(--muted); margin: 0 0 16px; }
.grid { display: grid; grid-template-columns: repeat(auto-fit, minmax(460px, 1fr)); gap: 16px; }
.panel { background: var(--panel); border: 1px solid var(--rule); border-radius: 8px; padding: 12px 14px; min-width: 0; }
table { border-collapse: collapse; width: 100%; font-variant-numeric: tabular-nums; }
th, td { padding: 3px 6px; border-bottom: 1px solid var(--rule); text-align: right; }
th:first-child, td:first-child { text-align: left; overflow-wrap: anywhere; }
th { color: var(--muted); font-weight: 600; font-size: 0.9em; }
svg { display: block; width: 100%; height: auto; margin-bottom: 8px; }
svg text { fill: var(--text); font-size: 12px; }
svg .bar { fill: var(--bar); }
svg .s1 { fill: var(--series1); } svg .s2 { fill: var(--series2); } svg .s3 { fill: var(--series3); }
svg .axis { stroke: var(--rule); }
.legend span { display: inline-block; width: 10px; height: 10px; margin: 0 4px 0 12px; border-radius: 2px; }
.legend { color: var(--muted); font-size: 0.9em; }
)CSS";

// The text at most `limit` characters long, for chart labels (the table
// beside the chart shows it whole).
std::string shortened(const std::string& text, std::size_t limit)
{
    // Counts characters, not bytes: a byte of the form 10xxxxxx continues a UTF-8 sequence and is
    // skipped, so the cut at `at` always falls on a character's first byte.
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        // The cut comes on reaching character limit + 1, so `limit` characters are kept and the
        // marker follows them; a text of exactly `limit` characters comes back unchanged.
        if (++characters > limit) return text.substr(0, at) + "\xE2\x80\xA6";  // …
    }
    return text;
}

// Each call passes four doubles whatever the pattern uses, so every conversion in it must take a
// double and there may be at most four; snprintf keeps at most 159 characters.
std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c, d);
    return text;
}

// Horizontal bars, one a row, scaled to the largest first number.
std::string barChart(const ReportTable& table)
{
    constexpr double labelWidth = 230, barWidth = 330, rowHeight = 24;
    Count largest = 0;
    // A row without numbers counts as 0; if every row is 0, largest stays 0 and the length below
    // avoids dividing by it.
    for (const ReportRow& row : table.rows) largest = std::max(largest, row.numbers.empty() ? 0 : row.numbers[0]);
    const double height = rowHeight * static_cast<double>(table.rows.size()) + 4;
    std::string svg = "<svg viewBox=\"0 0 640 " + format("%.0f", height) + "\" role=\"img\" aria-label=\"" +
                      escapeHtml(table.title) + "\">";
    double y = 2;
    for (const ReportRow& row : table.rows) {
        const Count value = row.numbers.empty() ? 0 : row.numbers[0];
        // With values 50 and 200, the bars are 82.5 and 330 long.
        const double length = largest == 0 ? 0 : barWidth * static_cast<double>(value) / static_cast<double>(largest);
        svg += "<text x=\"0\" y=\"" + format("%.1f", y + 16) + "\">" + escapeHtml(shortened(row.label, 32)) + "</text>";
        // A nonzero value too small to see is still drawn 2 wide; a zero gets a zero-width bar.
        svg += format("<rect class=\"bar\" x=\"%.0f\" y=\"%.1f\" width=\"%.1f\" height=\"%.0f\" rx=\"3\"></rect>", labelWidth,
                      y + 3, std::max(length, value > 0 ? 2.0 : 0.0), rowHeight - 8);
        svg += format("<text x=\"%.1f\" y=\"%.1f\">", labelWidth + length + 6, y + 16) + std::to_string(value) + "</text>";
        y += rowHeight;
    }
    return svg + "</svg>";
}

// Columns grouped by day, one colour a series.
std::string dayChart(const ReportTable& table)
{
    if (table.rows.empty()) return "";
    constexpr double left = 36, top = 8, plotWidth = 596, plotHeight = 150;
    // Starting at 1 keeps an all-zero table from dividing by zero; the axis label then reads 1.
    Count largest = 1;
    for (const ReportRow& row : table.rows) {
        for (const Count value : row.numbers) largest = std::max(largest, value);
    }
    // Days share the 596-wide plot equally and a bar is a quarter of a share, so three bars leave
    // half a bar free on each side: 7 days give groups about 85.1 wide and bars about 21.3.
    const double groupWidth = plotWidth / static_cast<double>(table.rows.size());
    const double barWidth = groupWidth / 4;
    // Room for about twelve day labels, whatever the number of days.
    const std::size_t labelEvery = std::max<std::size_t>(1, (table.rows.size() + 11) / 12);
    std::string svg = "<svg viewBox=\"0 0 640 190\" role=\"img\" aria-label=\"" + escapeHtml(table.title) + "\">";
    svg += format("<line class=\"axis\" x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\"></line>", left, top + plotHeight,
                  left + plotWidth, top + plotHeight);
    svg += format("<text x=\"0\" y=\"%.0f\">", top + 10) + std::to_string(largest) + "</text>";
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const ReportRow& row = table.rows[i];
        const double groupLeft = left + groupWidth * static_cast<double>(i) + barWidth / 2;
        // Numbers past the third are left out of the chart, though the table still shows them.
        for (std::size_t series = 0; series < row.numbers.size() && series < 3; ++series) {
            // All series and days share one scale; SVG y grows downward, so a bar starts at the
            // baseline minus its height.
            const double height = plotHeight * static_cast<double>(row.numbers[series]) / static_cast<double>(largest);
            svg += "<rect class=\"s" + std::to_string(series + 1) + "\"" +
                   format(" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"></rect>",
                          groupLeft + barWidth * static_cast<double>(series), top + plotHeight - height, barWidth, height);
        }
        // labelEvery is the row count divided by 12, rounded up: 30 days give 3, which labels days
        // 0, 3, 6 and so on, ten in all.
        if (i % labelEvery == 0) {
            svg += format("<text x=\"%.1f\" y=\"%.0f\">", groupLeft, top + plotHeight + 20) + escapeHtml(row.label.substr(5)) +
                   "</text>";
        }
    }
    return svg + "</svg>";
}

// Heading i names series i with the colour var(--series i), the same colour that class s i gives
// number i - 1 in dayChart; at most three, as in the chart.
std::string legend(const ReportTable& table)
{
    std::string html = "<div class=\"legend\">";
    for (std::size_t i = 1; i < table.headings.size() && i <= 3; ++i) {
        html += "<span style=\"background: var(--series" + std::to_string(i) + ")\"></span>" + escapeHtml(table.headings[i]);
    }
    return html + "</div>";
}

std::string tableHtml(const ReportTable& table)
{
    std::string html = "<table><thead><tr>";
    for (const std::string& heading : table.headings) html += "<th>" + escapeHtml(heading) + "</th>";
    html += "</tr></thead><tbody>";
    for (const ReportRow& row : table.rows) {
        html += "<tr><td>" + escapeHtml(row.label) + "</td>";
        for (const std::string& cell : row.cells) html += "<td>" + escapeHtml(cell) + "</td>";
        html += "</tr>";
    }
    return html + "</tbody></table>";
}

std::string panel(const ReportTable& table)
{
    std::string html = "<div class=\"panel\"><h3>" + escapeHtml(table.title) + "</h3>";
    // Charts are drawn only for tables with rows, so barChart and dayChart never get an empty
    // table from here.
    if (table.chart == ChartKind::bars && !table.rows.empty()) html += barChart(table);
    if (table.chart == ChartKind::daySeries && !table.rows.empty()) html += legend(table) + dayChart(table);
    return html + tableHtml(table) + "</div>";
}

}  // namespace

std::string escapeHtml(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // Works byte by byte: the five replaced characters are ASCII, so multi-byte UTF-8 passes
    // through whole, and escaping both quotes suits attribute values quoted either way.
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string renderReportHtml(const FunnelReport& report, const ReportScope& scope)
{
    // The policy allows inline styles and nothing else, so the page runs no script and fetches
    // nothing; inline SVG needs neither.
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
        "<meta name=\"color-scheme\" content=\"light dark\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Install funnel</title><style>";
    html += pageStyle;
    html += "</style></head><body><h1>Install funnel</h1><p class=\"summary\">" +
            escapeHtml(reportSummary(report, scope)) + "</p>";
    for (const ProductFunnel& product : report.products) {
        html += "<section class=\"product\"><h2>" + escapeHtml(productTitle(product)) + "</h2><p class=\"summary\">" +
                escapeHtml(productSummary(product)) + "</p><div class=\"grid\">";
        for (const ReportTable& table : tablesOf(product)) html += panel(table);
        html += "</div></section>";
    }
    // The refusals section is always written; with nothing refused, its panel shows a total of 0
    // and a table of headings only.
    html += "<section class=\"refusals\"><h2>Posts refused</h2><div class=\"grid\">" + panel(refusalTable(report)) +
            "</div></section></body></html>\n";
    return html;
}
