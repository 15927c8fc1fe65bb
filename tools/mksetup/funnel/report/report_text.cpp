/*
 * Renders the report for a terminal: a summary line, then for each product a header and every
 * table from tablesOf laid out in columns by writeTable, then the refusals. terminalSafe decodes
 * UTF-8 with codePointAt and writes the characters isHidden picks out as escapes. Column widths
 * count characters, not bytes.
 */
#include "funnel/report/report_text.h"

#include <algorithm>
#include <cstdio>

namespace {

// The code point of the UTF-8 sequence at `at` and its length; a byte that
// starts no sequence counts as itself, length 1. (Stored text is well-formed
// UTF-8; this only has to find the characters to replace.)
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // The length comes from the lead byte's high bits; a continuation byte, or a sequence running
    // past the end, comes back as itself with length 1, so the scan always advances.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || at + length > text.size()) return {lead, 1};
    // 0x7F >> length keeps the lead's payload bits (5, 4 or 3 of them), and each later byte adds
    // its low 6 bits: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(at + i) & 0x3F);
    return {value, length};
}

bool isHidden(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

std::size_t displayWidth(std::string_view text)
{
    std::size_t width = 0;
    // Counts the bytes that are not UTF-8 continuations, so each character counts as 1 whatever
    // its width on screen.
    for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return width;
}

std::string padded(const std::string& text, std::size_t width, bool right)
{
    // Text as wide as the column or wider gets no fill, so the count never goes below zero.
    const std::string fill(width - std::min(width, displayWidth(text)), ' ');
    return right ? fill + text : text + fill;
}

void writeTable(std::string& out, const ReportTable& table)
{
    std::vector<std::vector<std::string>> lines{table.headings};
    for (const ReportRow& row : table.rows) {
        std::vector<std::string> line{terminalSafe(row.label)};
        line.insert(line.end(), row.cells.begin(), row.cells.end());
        lines.push_back(std::move(line));
    }
    // The headings set the column count: cells beyond it are neither measured nor printed.
    std::vector<std::size_t> widths(table.headings.size(), 0);
    for (const auto& line : lines) {
        for (std::size_t i = 0; i < line.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], displayWidth(line[i]));
    }
    out += table.title + "\n";
    for (const auto& line : lines) {
        std::string text = " ";
        for (std::size_t i = 0; i < line.size() && i < widths.size(); ++i) {
            // The label column gets two leading spaces and is left-aligned; the others are
            // right-aligned with two spaces between them.
            text += (i == 0 ? " " : "  ") + padded(line[i], widths[i], i > 0);
        }
        out += text + "\n";
    }
    out += "\n";
}

}  // namespace

std::string terminalSafe(std::string_view text)
{
    std::string safe;
    for (std::size_t at = 0; at < text.size();) {
        const auto [c, length] = codePointAt(text, at);
        if (isHidden(c)) {
            char escaped[16];
            if (c < 0x100) {
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
            } else {
                std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(c));
            }
            safe += escaped;
        } else {
            safe.append(text.substr(at, length));
        }
        at += length;
    }
    return safe;
}

std::string renderReportText(const FunnelReport& report, const ReportScope& scope)
{
    std::string out = "Install funnel: " + terminalSafe(reportSummary(report, scope)) + "\n\n";
    for (const ProductFunnel& product : report.products) {
        out += "== " + terminalSafe(productTitle(product)) + " ==\n" + productSummary(product) + "\n\n";
        for (const ReportTable& table : tablesOf(product)) writeTable(out, table);
    }
    const ReportTable refusals = refusalTable(report);
    // With no refused posts, only the title, which ends in a total of 0, is printed.
    if (refusals.rows.empty()) {
        out += refusals.title + "\n";
    } else {
        writeTable(out, refusals);
    }
    return out;
}
