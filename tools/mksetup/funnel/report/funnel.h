#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "funnel/events/stored_event.h"

// The numbers of the install funnel, per product (the event's "prod").
//
// A machine is one "uuid". Machines are counted once per number however
// many events or runs they sent.
//
// A run is one start of Setup on one machine, rebuilt from that machine's
// events in the order they arrived (Setup sends the events of a run one
// after the other, in order). A run starts with event 10 (updater start), 5
// (installation starts) or 6 (left at the licence, a run of its own); a 5 or
// 6 right after a 10 belongs to that 10's run. Events 0, 1, 2, 3, 4, 7 and 9
// belong to the run before them; when that run has already ended, or there
// is none, they start a run whose start event was lost. Event 8 (uninstall)
// and unknown codes belong to no run.
//
// How a run ended is its outcome event: 9 completed, 4 download failed, 2
// bad signature, 3 unpacking failed, 6 left at the licence; a run without
// one has no outcome (Setup was closed, crashed or is still running, or its
// last events were lost).

// Outcomes of a run, in the order the report shows them.
enum class RunEnd { completed, downloadFailed, badSignature, unpackingFailed, leftAtLicence, noOutcome };
inline constexpr std::size_t runEndCount = 6;
const char* runEndName(RunEnd end);

using Count = std::int64_t;

// Per UTC day of the event.
struct DayCounts {
    Count installs = 0;    // completed runs (9) that found no previous installation
    Count upgrades = 0;    // completed runs (9) that found a previous installation (7 before the 9)
    Count uninstalls = 0;  // uninstalls started (8)
};

struct ProductFunnel {
    std::string product;
    Count events = 0;
    Count machines = 0;  // every machine that sent any event of this product
    std::int64_t firstReceivedMs = 0;
    std::int64_t lastReceivedMs = 0;

    // The funnel: machines that reached each step, once each.
    Count ranSetup = 0;        // any installation event: 0 to 7, 9 or 10 (everything but 8)
    Count started = 0;         // 5: the licence accepted, or skipped in silent mode
    Count reachedPackage = 0;  // 0 or 1: the package found beside Setup, or its download begun
    Count completed = 0;       // 9

    // How runs ended: runs, and machines with at least one run that ended so.
    Count runs = 0;
    std::array<Count, runEndCount> runsEnded{};
    std::array<Count, runEndCount> machinesEnded{};

    // Where the package came from: runs, and machines with such a run.
    Count downloadRuns = 0;        // runs with 0
    Count failedDownloadRuns = 0;  // runs with 0 that ended in 4
    Count localPackageRuns = 0;    // runs with 1
    Count downloadMachines = 0;
    Count failedDownloadMachines = 0;
    Count localPackageMachines = 0;

    Count upgradedMachines = 0;     // machines with a completed run that found a previous installation
    Count uninstalledMachines = 0;  // 8
    Count updaterMachines = 0;      // 10

    std::map<std::string, DayCounts> days;  // "YYYY-MM-DD" (UTC) → counts

    // Machines by the User-Agent of their last event (platformOfUserAgent).
    std::map<std::string, Count> windowsVersions;
    std::map<std::string, Count> architectures;

    std::map<std::int32_t, Count> otherEvents;  // codes the report does not know → events
};

struct FunnelReport {
    std::vector<ProductFunnel> products;  // by name, byte order
    Count events = 0;
    std::int64_t firstReceivedMs = 0;
    std::int64_t lastReceivedMs = 0;
    RefusalCounts refusals;  // posts the collectors refused, by reason (all products, all times)
};

// The run being rebuilt.
struct RunTally {
    bool open = false;
    bool onlyUpdaterStart = false;  // so far only a 10: a 5 or 6 still belongs to it
    bool ended = false;
    RunEnd end = RunEnd::noOutcome;
    bool downloaded = false;
    bool localPackage = false;
    bool foundPrevious = false;
};

// What is known of the machine being read.
struct MachineTally {
    std::string product;
    std::string machine;
    bool ranSetup = false, started = false, reachedPackage = false, completed = false;
    bool upgraded = false, uninstalled = false, updater = false;
    bool downloaded = false, failedDownload = false, localPackage = false;
    std::array<bool, runEndCount> ended{};
    std::string lastUserAgent;
    RunTally run;
};

// Builds the report from events as a store delivers them: the events of one
// machine (and product) together, in the order they arrived. Memory grows
// with the number of products and days, not with the number of events.
struct FunnelTally {
    std::map<std::string, ProductFunnel> products;
    bool readingMachine = false;
    MachineTally machine;
};

void tallyEvent(FunnelTally& tally, const StoredEvent& event);
FunnelReport finishTally(FunnelTally& tally, RefusalCounts refusals);

// The same from events in any order: they are put in the store's order
// first (product, machine, time received; the given order among equals).
FunnelReport buildFunnelReport(std::vector<StoredEvent> events, RefusalCounts refusals = {});
