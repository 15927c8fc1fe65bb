/*
 * Rebuilds the install funnel from stored events read one machine at a time. tallyEvent keeps the
 * machine being read and its open run in a FunnelTally; when the product or machine changes, it
 * closes that run and adds the machine's flags to its product's counts. finishTally counts the
 * last machine and moves the products, already in name order from the map, into the report with
 * the overall event count and time span. buildFunnelReport first sorts any event list into that
 * grouping, since a machine whose events were split apart would be counted once per group.
 */
#include "funnel/report/funnel.h"

#include <algorithm>

#include "app/metric_events.h"
#include "funnel/report/report_time.h"
#include "funnel/report/windows_version.h"

namespace {

// RunEnd's enumerators become 0 to runEndCount - 1 in declaration order, the slots of runsEnded,
// machinesEnded and MachineTally::ended.
std::size_t index(RunEnd end)
{
    return static_cast<std::size_t>(end);
}

bool isInstallationEvent(std::int32_t code)
{
    // A range test: every code from eventPackageDownloadStarts through eventUpdaterStarted counts,
    // except the uninstall code, which belongs to no run.
    return code >= eventPackageDownloadStarts && code <= eventUpdaterStarted && code != eventUninstallStarts;
}

// Adds the run being rebuilt to its product's numbers and forgets it.
void closeRun(MachineTally& machine, ProductFunnel& product)
{
    RunTally& run = machine.run;
    // With no open run there is nothing to count, so a second close in a row adds nothing.
    if (!run.open) return;
    ++product.runs;
    // A run without an outcome event keeps RunTally's default end, noOutcome, and is counted
    // there.
    ++product.runsEnded[index(run.end)];
    machine.ended[index(run.end)] = true;
    if (run.downloaded) {
        ++product.downloadRuns;
        machine.downloaded = true;
        // A download failure in a run that never began a download counts in runsEnded but not in
        // failedDownloadRuns.
        if (run.end == RunEnd::downloadFailed) {
            ++product.failedDownloadRuns;
            machine.failedDownload = true;
        }
    }
    if (run.localPackage) {
        ++product.localPackageRuns;
        machine.localPackage = true;
    }
    run = RunTally{};
}

void openRun(MachineTally& machine, ProductFunnel& product)
{
    closeRun(machine, product);
    machine.run.open = true;
}

void endRun(MachineTally& machine, RunEnd end)
{
    machine.run.ended = true;
    machine.run.end = end;
}

void countMachine(MachineTally& machine, ProductFunnel& product)
{
    closeRun(machine, product);
    ++product.machines;
    // Each flag adds 0 or 1, so a machine counts at most once per step, however many runs it had.
    product.ranSetup += machine.ranSetup;
    product.started += machine.started;
    product.reachedPackage += machine.reachedPackage;
    product.completed += machine.completed;
    for (std::size_t i = 0; i < runEndCount; ++i) product.machinesEnded[i] += machine.ended[i];
    product.downloadMachines += machine.downloaded;
    product.failedDownloadMachines += machine.failedDownload;
    product.localPackageMachines += machine.localPackage;
    product.upgradedMachines += machine.upgraded;
    product.uninstalledMachines += machine.uninstalled;
    product.updaterMachines += machine.updater;
    const AgentPlatform platform = platformOfUserAgent(machine.lastUserAgent);
    ++product.windowsVersions[platform.windows];
    ++product.architectures[platform.architecture];
}

// A 10 always starts a run; a 5 or 6 too, unless the run so far is only the
// 10 of an updater's start.
void startRun(MachineTally& machine, ProductFunnel& product, std::int32_t code)
{
    // For 10 then 5 then 5: the 10 opens a run with onlyUpdaterStart set; the first 5 sees it and
    // joins that run, clearing the flag; the second 5 then opens a new run. A second 10 always
    // opens a new run.
    if (code == eventUpdaterStarted || !(machine.run.open && machine.run.onlyUpdaterStart)) openRun(machine, product);
    machine.run.onlyUpdaterStart = code == eventUpdaterStarted;
}

// Events within a run; one whose run has ended or is missing starts another.
void continueRun(MachineTally& machine, ProductFunnel& product)
{
    // For 9 then 0, the 9 ended its run, so the 0 closes it and opens a run whose start event was
    // lost.
    if (!machine.run.open || machine.run.ended) openRun(machine, product);
    machine.run.onlyUpdaterStart = false;
}

void tallyCode(MachineTally& machine, ProductFunnel& product, std::int32_t code, const std::string& day)
{
    switch (code) {
    case eventUpdaterStarted:
        startRun(machine, product, code);
        machine.updater = true;
        return;
    case eventInstallationStarts:
        startRun(machine, product, code);
        machine.started = true;
        return;
    case eventSetupLeft:
        startRun(machine, product, code);
        endRun(machine, RunEnd::leftAtLicence);
        return;
    case eventUninstallStarts:
        // An uninstall leaves the open run untouched, so events after it can still join that run.
        ++product.days[day].uninstalls;
        machine.uninstalled = true;
        return;
    default:
        break;
    }
    // Unknown codes are only counted; they neither open nor end a run.
    if (!isInstallationEvent(code)) {
        ++product.otherEvents[code];
        return;
    }
    continueRun(machine, product);
    switch (code) {
    case eventPackageDownloadStarts:
        machine.run.downloaded = true;
        machine.reachedPackage = true;
        break;
    case eventPackageCopied:
        machine.run.localPackage = true;
        machine.reachedPackage = true;
        break;
    case eventSignatureInvalid: endRun(machine, RunEnd::badSignature); break;
    case eventUnpackingFailed: endRun(machine, RunEnd::unpackingFailed); break;
    case eventDownloadFailed: endRun(machine, RunEnd::downloadFailed); break;
    // Only a 7 earlier in the same run makes its 9 an upgrade; a 7 in an earlier run does not.
    case eventPreviousVersionFound: machine.run.foundPrevious = true; break;
    case eventInstallationComplete:
        endRun(machine, RunEnd::completed);
        machine.completed = true;
        if (machine.run.foundPrevious) {
            ++product.days[day].upgrades;
            machine.upgraded = true;
        } else {
            ++product.days[day].installs;
        }
        break;
    default: break;
    }
}

}  // namespace

const char* runEndName(RunEnd end)
{
    switch (end) {
    case RunEnd::completed: return "completed";
    case RunEnd::downloadFailed: return "download failed";
    case RunEnd::badSignature: return "bad signature";
    case RunEnd::unpackingFailed: return "unpacking failed";
    case RunEnd::leftAtLicence: return "left at the licence";
    case RunEnd::noOutcome: return "no outcome reported";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

void tallyEvent(FunnelTally& tally, const StoredEvent& event)
{
    MachineTally& machine = tally.machine;
    // Events must come grouped by product, then machine: the same uuid under two products is two
    // machines.
    if (!tally.readingMachine || machine.product != event.product || machine.machine != event.machine) {
        if (tally.readingMachine) countMachine(machine, tally.products[machine.product]);
        machine = MachineTally{};
        machine.product = event.product;
        machine.machine = event.machine;
        tally.readingMachine = true;
    }
    ProductFunnel& product = tally.products[event.product];
    // Seeds the span from the product's first event, so the min below never compares against the
    // initial 0.
    if (product.events == 0) {
        product.product = event.product;
        product.firstReceivedMs = event.receivedMs;
        product.lastReceivedMs = event.receivedMs;
    }
    ++product.events;
    product.firstReceivedMs = std::min(product.firstReceivedMs, event.receivedMs);
    product.lastReceivedMs = std::max(product.lastReceivedMs, event.receivedMs);
    machine.ranSetup = machine.ranSetup || isInstallationEvent(event.code);
    machine.lastUserAgent = event.userAgent;
    // Days follow the collector's arrival time, in UTC.
    tallyCode(machine, product, event.code, utcDay(event.receivedMs));
}

FunnelReport finishTally(FunnelTally& tally, RefusalCounts refusals)
{
    // readingMachine is cleared so a second call cannot count this machine again.
    if (tally.readingMachine) countMachine(tally.machine, tally.products[tally.machine.product]);
    tally.readingMachine = false;
    FunnelReport report;
    report.refusals = std::move(refusals);
    for (auto& [name, product] : tally.products) {
        // Every product here has at least one event, so the first one seeds the overall span.
        if (report.events == 0) {
            report.firstReceivedMs = product.firstReceivedMs;
            report.lastReceivedMs = product.lastReceivedMs;
        }
        report.events += product.events;
        report.firstReceivedMs = std::min(report.firstReceivedMs, product.firstReceivedMs);
        report.lastReceivedMs = std::max(report.lastReceivedMs, product.lastReceivedMs);
        report.products.push_back(std::move(product));
    }
    tally.products.clear();
    return report;
}

FunnelReport buildFunnelReport(std::vector<StoredEvent> events, RefusalCounts refusals)
{
    // stable_sort keeps the given order among events with equal times.
    std::stable_sort(events.begin(), events.end(), [](const StoredEvent& a, const StoredEvent& b) {
        if (a.product != b.product) return a.product < b.product;
        if (a.machine != b.machine) return a.machine < b.machine;
        return a.receivedMs < b.receivedMs;
    });
    FunnelTally tally;
    for (const StoredEvent& event : events) tallyEvent(tally, event);
    return finishTally(tally, std::move(refusals));
}
