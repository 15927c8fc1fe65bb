// mksetup report: the install funnel of the events that `mksetup serve
// --events` collected, as text and, with --html, as a page.
#include <iostream>
#include <limits>
#include <memory>

#include <CLI/CLI.hpp>

#include "command_error.h"
#include "commands.h"
#include "common/path_text.h"
#include "funnel/events/event_store.h"
#include "funnel/report/report_html.h"
#include "funnel/report/report_source.h"
#include "funnel/report/report_text.h"
#include "funnel/report/report_time.h"
#include "output_file.h"

namespace {

// Fields are filled by CLI11 during parsing; oneProduct is set afterwards in the callback.
struct ReportArguments {
    std::string store;
    std::string product;
    std::string since;
    std::string htmlFile;
    bool oneProduct = false;
};

// A StoreError of kind notAStore becomes inputRefused and every other kind becomes usageOrIoError,
// so main exits with a different code for a wrong file than for a usage or I/O problem.
CommandError storeFailure(const StoreError& error)
{
    return error.kind == StoreError::Kind::notAStore ? inputRefused(error.what()) : usageOrIoError(error.what());
}

void runReport(const ReportArguments& arguments)
{
    // With no --since, the lowest int64 is the lower bound, so every event counts.
    std::int64_t sinceMs = std::numeric_limits<std::int64_t>::min();
    if (!arguments.since.empty()) {
        // An empty result means the text is not a YYYY-MM-DD day; otherwise it is the time in
        // milliseconds at which that UTC day starts.
        const auto start = utcDayStartMs(arguments.since);
        if (!start) throw usageOrIoError("--since takes a day written YYYY-MM-DD, not " + arguments.since);
        sinceMs = *start;
    }
    if (!arguments.htmlFile.empty() && !isPostgresLocation(arguments.store)) {
        ensureNotAnInput(pathFromUtf8(arguments.htmlFile), {pathFromUtf8(arguments.store)});
    }
    // The filter depends on whether --product was given, not on its text, so "--product ''" still
    // filters on the empty name.
    const std::optional<std::string> product =
        arguments.oneProduct ? std::optional<std::string>(arguments.product) : std::nullopt;
    FunnelReport report;
    try {
        const std::unique_ptr<EventStore> store = openEventStore(arguments.store, StoreUse::read);
        report = readFunnelReport(*store, sinceMs, product);
    } catch (const StoreError& error) {
        throw storeFailure(error);
    }
    const ReportScope scope{arguments.product, arguments.since};
    // The page is committed before any text is printed, so a failed write ends the command with no
    // report on stdout.
    if (!arguments.htmlFile.empty()) {
        OutputFile page(pathFromUtf8(arguments.htmlFile));
        page.stream() << renderReportHtml(report, scope);
        page.commit();
    }
    std::cout << renderReportText(report, scope) << std::flush;
}

}  // namespace

void registerReportCommand(CLI::App& app)
{
    auto* command = app.add_subcommand(
        "report", "Show the install funnel of the events in STORE (a SQLite file, or a postgresql:// URI) that "
                  "mksetup serve --events collected");
    auto arguments = std::make_shared<ReportArguments>();
    command->add_option("STORE", arguments->store, "FILE.sqlite, or postgresql://…")->required();
    command->add_option("--product", arguments->product, "only this product (its name as Setup sends it)");
    command->add_option("--since", arguments->since, "only events received on or after this UTC day, YYYY-MM-DD");
    command->add_option("--html", arguments->htmlFile, "also write the report as one HTML page to this file");
    command->callback([command, arguments] {
        // count() is read inside the callback, after parsing, when it reflects the command line.
        arguments->oneProduct = command->count("--product") > 0;
        runReport(*arguments);
    });
}
