/*
 * Tests the report's renderers and the helpers they rely on. The HTML page must escape everything
 * that comes from events and fetch nothing from elsewhere. The text report must lay out fixed
 * columns and show control characters as visible escapes. The platform, time and percentage
 * helpers must read and write their formats strictly. Events are built one at a time with a fixed
 * address and a Setup user agent unless one is given.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "funnel/report/report_html.h"
#include "funnel/report/report_tables.h"
#include "funnel/report/report_text.h"
#include "funnel/report/report_time.h"
#include "funnel/report/windows_version.h"

namespace {

constexpr std::int64_t day1 = 1748736000000;  // 2025-06-01 00:00 UTC

StoredEvent event(const std::string& product, const std::string& machine, int code, std::int64_t atMs,
                  const std::string& userAgent = "Setup/1.1 (Windows 10 Build 18362; x64; en-US)")
{
    return {atMs, code, product, machine, userAgent, "127.0.0.1"};
}

std::string lowered(std::string text)
{
    // Bytes go through unsigned char so tolower gets a value in range for bytes above 127; the
    // HTML checks use this to catch tags written in any case.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

TEST(ReportHtml, EscapesWhatEventsBring)
{
    const std::string hostile = "<script>alert(\"x\")</script><img src=x onerror='y'>&amp;";
    // The hostile text goes in as the product, machine, user agent and refusal reason, so every
    // field that reaches the page is tried.
    const FunnelReport report = buildFunnelReport(
        {event(hostile, "<b>machine</b>", 5, day1, "Setup/1.1 (<script>; x64; en-US)"), event(hostile, "m", 9, day1)},
        {{"<i>reason</i>", 1}});
    const std::string html = renderReportHtml(report, ReportScope{hostile, "2025-06-01"});

    EXPECT_EQ(lowered(html).find("<script"), std::string::npos);
    EXPECT_EQ(lowered(html).find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<i>"), std::string::npos);
    // Escaping turns < > " ' and & into entities, so the text's own &amp; becomes &amp;amp; and is
    // shown exactly as written.
    EXPECT_NE(html.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&lt;img src=x onerror=&#39;y&#39;&gt;&amp;amp;"),
              std::string::npos);
    // Even if something slipped through, the page's own policy runs no script.
    EXPECT_NE(html.find("Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\""),
              std::string::npos);
}

TEST(ReportHtml, IsOnePageWithTheFiguresInTablesAndCharts)
{
    // Machine a completes from a package beside Setup and machine b's download fails, so 2
    // machines started and 1 completed.
    const FunnelReport report = buildFunnelReport({event("Vexo", "a", 5, day1), event("Vexo", "a", 1, day1),
                                                   event("Vexo", "a", 9, day1), event("Vexo", "b", 5, day1),
                                                   event("Vexo", "b", 0, day1), event("Vexo", "b", 4, day1)});
    const std::string html = renderReportHtml(report, {});
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
    EXPECT_NE(html.find("<h2>Vexo</h2>"), std::string::npos);
    // Funnel rows give machines, then the share of the step before, then the share of ran Setup.
    EXPECT_NE(html.find("<tr><td>started installing (5)</td><td>2</td><td>100.0%</td><td>100.0%</td></tr>"),
              std::string::npos);
    // Completed is 1 of the 2 machines that reached the package, so both shares are 50.0%.
    EXPECT_NE(html.find("<tr><td>completed (9)</td><td>1</td><td>50.0%</td><td>50.0%</td></tr>"), std::string::npos);
    // Outcome rows give runs, the share of all runs and machines: the failed download is 1 run of
    // 2 and 1 machine.
    EXPECT_NE(html.find("<tr><td>download failed (4)</td><td>1</td><td>50.0%</td><td>1</td></tr>"), std::string::npos);
    EXPECT_NE(html.find("<svg viewBox="), std::string::npos);
    EXPECT_NE(html.find("@media (prefers-color-scheme: dark)"), std::string::npos);
    // Nothing is fetched from elsewhere.
    EXPECT_EQ(html.find("http://"), std::string::npos);
    EXPECT_EQ(html.find("https://"), std::string::npos);
    EXPECT_EQ(html.find(" src="), std::string::npos);
}

TEST(ReportText, ShowsTheNumbersInColumns)
{
    // Machine b only leaves at the licence, so 1 of the 2 machines that ran Setup started, 50.0%,
    // and each of the two runs is 50.0% of runs. Every outcome row is printed, zero or not, and
    // the refused posts add up to 3 plus 1.
    const FunnelReport report = buildFunnelReport(
        {event("Vexo", "a", 5, day1), event("Vexo", "a", 1, day1 + 60000), event("Vexo", "a", 9, day1 + 120000),
         event("Vexo", "b", 6, day1 + 180000)},
        {{"not JSON", 3}, {"too large", 1}});
    EXPECT_EQ(renderReportText(report, {}),
              "Install funnel: 4 events of 1 product, 2025-06-01 00:00 to 2025-06-01 00:03 UTC\n"
              "\n"
              "== Vexo ==\n"
              "4 events from 2 machines, 2025-06-01 00:00 to 2025-06-01 00:03 UTC\n"
              "\n"
              "Funnel\n"
              "  step                        machines  of the step before  of ran Setup\n"
              "  ran Setup                          2                   -        100.0%\n"
              "  started installing (5)             1               50.0%         50.0%\n"
              "  reached the package (0, 1)         1              100.0%         50.0%\n"
              "  completed (9)                      1              100.0%         50.0%\n"
              "\n"
              "How runs ended\n"
              "  outcome                  runs  of runs  machines\n"
              "  completed (9)               1    50.0%         1\n"
              "  download failed (4)         0     0.0%         0\n"
              "  bad signature (2)           0     0.0%         0\n"
              "  unpacking failed (3)        0     0.0%         0\n"
              "  left at the licence (6)     1    50.0%         1\n"
              "  no outcome reported         0     0.0%         0\n"
              "\n"
              "Package\n"
              "  source                 runs  machines\n"
              "  downloaded (0)            0         0\n"
              "    of which failed (4)     0         0\n"
              "  beside Setup (1)          1         1\n"
              "\n"
              "Upgrades, uninstalls, updates\n"
              "  machines that         machines\n"
              "  upgraded (7, then 9)         0\n"
              "  uninstalled (8)              0\n"
              "  ran as updater (10)          0\n"
              "\n"
              "By day (UTC)\n"
              "  day         installs  upgrades  uninstalls\n"
              "  2025-06-01         1         0           0\n"
              "\n"
              "Windows\n"
              "  version (last event)      machines\n"
              "  Windows 10 (build 18362)         2\n"
              "\n"
              "Processor\n"
              "  architecture  machines\n"
              "  x64                  2\n"
              "\n"
              "Posts refused by the collectors: 4\n"
              "  reason     posts\n"
              "  not JSON       3\n"
              "  too large      1\n"
              "\n");
}

TEST(ReportText, SaysWhenThereIsNothingAndWhatWasAskedFor)
{
    // With no events the header says so and repeats the scope asked for, and the refusal line
    // still follows with 0.
    EXPECT_EQ(renderReportText(buildFunnelReport({}), ReportScope{"Vexo", "2025-06-01"}),
              "Install funnel: No events (product Vexo, since 2025-06-01)\n\nPosts refused by the collectors: 0\n");
}

TEST(ReportText, ShowsControlCharactersFromEventsAsEscapes)
{
    struct Case {
        const char* name;
        std::string text;
        const char* shown;
    };
    const Case cases[] = {
        {"plain text stays", "Vexo Pro", "Vexo Pro"},
        {"non-ASCII stays", "Vex\xC3\xB6 \xE2\x82\xAC", "Vex\xC3\xB6 \xE2\x82\xAC"},
        {"an escape sequence", "\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"a carriage return that would overwrite the line", "Vexo\rEvil", "Vexo\\x0DEvil"},
        {"a newline", "a\nb", "a\\x0Ab"},
        {"DEL", "a\x7F", "a\\x7F"},
        {"a C1 control (CSI)", "a\xC2\x9B" "31m", "a\\x9B31m"},
        {"a right-to-left override", "abc\xE2\x80\xAEgnp.exe", "abc\\u{202E}gnp.exe"},
        {"a right-to-left isolate", "\xE2\x81\xA7x", "\\u{2067}x"},
    };
    for (const Case& c : cases) EXPECT_EQ(terminalSafe(c.text), c.shown) << c.name;

    // A product name holding an escape sequence reaches the text report escaped, so no raw ESC
    // byte is written.
    const FunnelReport report = buildFunnelReport({event("Ve\x1B[2Jxo", "a", 5, day1)});
    const std::string text = renderReportText(report, {});
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
    EXPECT_NE(text.find("== Ve\\x1B[2Jxo =="), std::string::npos);
}

TEST(PlatformOfUserAgent, TellsWindowsVersionsAndArchitectures)
{
    struct Case {
        const char* userAgent;
        const char* windows;
        const char* architecture;
    };
    // The agent must have Setup's form with three parts in parentheses. A build from 22000 on is
    // named Windows 11 although the agent says Windows 10, and a build with a leading zero or ten
    // digits is rejected. An architecture outside the accepted names is unrecognised while the
    // Windows part still counts.
    const Case cases[] = {
        {"Setup/1.1 (Windows 10 Build 18362; x64; en-US)", "Windows 10 (build 18362)", "x64"},
        {"Setup/1.1 (Windows 10 Build 21999; x86; de-DE)", "Windows 10 (build 21999)", "x86"},
        {"Setup/1.1 (Windows 10 Build 22000; ARM64; en)", "Windows 11 (build 22000)", "ARM64"},
        {"Setup/1.1 (Windows 10 Build 26100; Unknown; fr-FR)", "Windows 11 (build 26100)", "Unknown"},
        {"Setup/1.1 (Windows 10; x64; en-US)", "Windows 10 (build unknown)", "x64"},
        {"Setup/1.2 (Windows 10 Build 19045; x64; en-US)", "Windows 10 (build 19045)", "x64"},
        {"Setup/1.1 (Windows 10 Build 19045; sparc; en-US)", "Windows 10 (build 19045)", "unrecognised"},
        {"Setup/1.1 (Windows 10 Build abc; x64; en-US)", "unrecognised", "x64"},
        {"Setup/1.1 (Windows 10 Build 019045; x64; en-US)", "unrecognised", "x64"},
        {"Setup/1.1 (Windows 10 Build 1234567890; x64; en-US)", "unrecognised", "x64"},
        {"Setup/1.1 (Windows 7; x64; en-US)", "unrecognised", "x64"},
        {"Setup/1.1 (Windows 10 Build 19045; x64)", "unrecognised", "unrecognised"},
        {"Setup/1.1 Windows 10 Build 19045; x64; en-US", "unrecognised", "unrecognised"},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "unrecognised", "unrecognised"},
        {"", "unrecognised", "unrecognised"},
    };
    for (const Case& c : cases) {
        const AgentPlatform platform = platformOfUserAgent(c.userAgent);
        EXPECT_EQ(platform.windows, c.windows) << c.userAgent;
        EXPECT_EQ(platform.architecture, c.architecture) << c.userAgent;
    }
}

TEST(ReportTime, WritesAndReadsUtcDays)
{
    EXPECT_EQ(utcDay(day1), "2025-06-01");
    // One millisecond before a day's start belongs to the previous day, and utcMinute drops
    // seconds and milliseconds instead of rounding.
    EXPECT_EQ(utcDay(day1 - 1), "2025-05-31");
    EXPECT_EQ(utcMinute(day1 + 14 * 3600000 + 5 * 60000 + 59999), "2025-06-01 14:05");
    EXPECT_EQ(utcDay(0), "1970-01-01");

    struct Case {
        const char* text;
        std::optional<std::int64_t> startMs;
    };
    // utcDayStartMs accepts only a four-digit year and a two-digit month and day joined by
    // hyphens, naming a real calendar day: a leap day only in a leap year, and no month 13 or day
    // 0.
    const Case cases[] = {
        {"2025-06-01", day1},
        {"1970-01-01", 0},
        {"2024-02-29", 1709164800000},
        {"2025-02-29", std::nullopt},
        {"2025-13-01", std::nullopt},
        {"2025-06-00", std::nullopt},
        {"2025-6-1", std::nullopt},
        {"2025/06/01", std::nullopt},
        {"2025-06-01T00:00", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(utcDayStartMs(c.text), c.startMs) << c.text;
}

TEST(PercentOf, HasOneDecimalAndNoDivisionByZero)
{
    // One decimal is kept and rounded, so 2 of 3 is 66.7%, and a zero whole gives a dash instead
    // of dividing.
    EXPECT_EQ(percentOf(1, 3), "33.3%");
    EXPECT_EQ(percentOf(2, 3), "66.7%");
    EXPECT_EQ(percentOf(0, 5), "0.0%");
    EXPECT_EQ(percentOf(5, 5), "100.0%");
    EXPECT_EQ(percentOf(0, 0), "-");
}
