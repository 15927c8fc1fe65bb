/*
 * Tests buildFunnelReport, which groups stored events by product and by machine and reads each
 * machine's events in time order. It splits those events into runs and counts machines per funnel
 * step, runs by how they ended, package sources, upgrades, uninstalls, updater runs, UTC days and
 * Windows platforms. The helpers build one machine's events a minute apart and join several such
 * lists. numbersOf flattens a product's counts into one line, so each case is a single string
 * comparison. The codes follow the labels the report prints: 5 started installing, 0 or 1 the
 * package downloaded or found beside Setup, 9 completed, 4, 2 and 3 failures, 6 left at the
 * licence, 7 a previous installation, 8 uninstalled and 10 an updater run.
 */
#include "funnel/report/funnel.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

constexpr const char* windows10 = "Setup/1.1 (Windows 10 Build 18362; x64; en-US)";
constexpr std::int64_t day1 = 1748736000000;  // 2025-06-01 00:00 UTC
// Times are milliseconds since the epoch, so the helpers and the day tests step from day1 by 60000
// for a minute and 86400000 for a day.
constexpr std::int64_t minute = 60000;
constexpr std::int64_t day = 24 * 60 * minute;

// The events of one machine, one a minute from `startMs` on, in order.
std::vector<StoredEvent> machineEvents(const std::string& machine, std::vector<int> codes, std::int64_t startMs = day1,
                                       const std::string& product = "Vexo", const std::string& userAgent = windows10)
{
    std::vector<StoredEvent> events;
    // Each event comes one minute after the one before, so the order of the codes is also their
    // order in time; the product, agent and address are the same for every event.
    std::int64_t at = startMs;
    for (const int code : codes) {
        events.push_back({at, code, product, machine, userAgent, "127.0.0.1"});
        at += minute;
    }
    return events;
}

std::vector<StoredEvent> joined(std::initializer_list<std::vector<StoredEvent>> parts)
{
    // The parts are concatenated in the order given, without sorting, and each event carries its
    // own product and machine.
    std::vector<StoredEvent> events;
    for (const auto& part : parts) events.insert(events.end(), part.begin(), part.end());
    return events;
}

// The numbers of one product in one line, so that a table can show them.
std::string numbersOf(const ProductFunnel& p)
{
    std::ostringstream out;
    out << "machines " << p.machines << ": ran " << p.ranSetup << ", started " << p.started << ", package "
        << p.reachedPackage << ", completed " << p.completed << " | runs " << p.runs << ":";
    // Only outcomes with at least one run are listed, in the order of the RunEnd values, each as
    // runs/machines; the download and local pairs below are runs/machines too.
    for (std::size_t i = 0; i < runEndCount; ++i) {
        if (p.runsEnded[i] != 0) out << " " << runEndName(static_cast<RunEnd>(i)) << " " << p.runsEnded[i] << "/" << p.machinesEnded[i];
    }
    out << " | downloads " << p.downloadRuns << "/" << p.downloadMachines << " failed " << p.failedDownloadRuns << "/"
        << p.failedDownloadMachines << ", local " << p.localPackageRuns << "/" << p.localPackageMachines
        << " | upgraded " << p.upgradedMachines << ", uninstalled " << p.uninstalledMachines << ", updater "
        << p.updaterMachines;
    return out.str();
}

ProductFunnel only(const FunnelReport& report)
{
    // If there is no product, at throws std::out_of_range and the test fails on that exception.
    EXPECT_EQ(report.products.size(), 1u);
    return report.products.at(0);
}

}  // namespace

TEST(Funnel, CountsMachinesOncePerStepAndRunsByHowTheyEnded)
{
    struct Case {
        const char* name;
        std::vector<StoredEvent> events;
        const char* numbers;  // runs ended as "outcome runs/machines"
    };
    // In the second case the codes split into runs: 5 1 9 completes, 5 1 7 9 completes with an
    // upgrade, 8 is an uninstall in no run, 5 0 4 fails its download and 5 1 2 has a bad
    // signature. That gives 4 runs on one machine, downloads 1/1 and local packages 3/1. The later
    // cases show that a 6 is a run of its own, a leading 10 joins the run it opens, and any code
    // after an ending code starts a new run whose start was lost. A run without a 5 counts under
    // ran Setup but not under started, while codes 8 and unknown ones count the machine but no
    // run.
    const Case cases[] = {
        {"one installation from a package beside Setup", machineEvents("a", {5, 1, 9}),
         "machines 1: ran 1, started 1, package 1, completed 1 | runs 1: completed 1/1 | downloads 0/0 failed 0/0, "
         "local 1/1 | upgraded 0, uninstalled 0, updater 0"},
        {"install, upgrade, uninstall, failed download, bad signature on one machine",
         machineEvents("a", {5, 1, 9, 5, 1, 7, 9, 8, 5, 0, 4, 5, 1, 2}),
         "machines 1: ran 1, started 1, package 1, completed 1 | runs 4: completed 2/1 download failed 1/1 bad "
         "signature 1/1 | downloads 1/1 failed 1/1, local 3/1 | upgraded 1, uninstalled 1, updater 0"},
        {"the same runs on four machines",
         joined({machineEvents("a", {5, 1, 9}), machineEvents("b", {5, 1, 7, 9, 8}), machineEvents("c", {5, 0, 4}),
                 machineEvents("d", {5, 1, 2})}),
         "machines 4: ran 4, started 4, package 4, completed 2 | runs 4: completed 2/2 download failed 1/1 bad "
         "signature 1/1 | downloads 1/1 failed 1/1, local 3/3 | upgraded 1, uninstalled 1, updater 0"},
        {"a download that succeeded", machineEvents("a", {5, 0, 9}),
         "machines 1: ran 1, started 1, package 1, completed 1 | runs 1: completed 1/1 | downloads 1/1 failed 0/0, "
         "local 0/0 | upgraded 0, uninstalled 0, updater 0"},
        {"unpacking failed", machineEvents("a", {5, 1, 3}),
         "machines 1: ran 1, started 1, package 1, completed 0 | runs 1: unpacking failed 1/1 | downloads 0/0 failed "
         "0/0, local 1/1 | upgraded 0, uninstalled 0, updater 0"},
        {"left at the licence: a run of its own, never started", machineEvents("a", {6}),
         "machines 1: ran 1, started 0, package 0, completed 0 | runs 1: left at the licence 1/1 | downloads 0/0 "
         "failed 0/0, local 0/0 | upgraded 0, uninstalled 0, updater 0"},
        {"left at the licence, then installed", machineEvents("a", {6, 5, 1, 9}),
         "machines 1: ran 1, started 1, package 1, completed 1 | runs 2: completed 1/1 left at the licence 1/1 | "
         "downloads 0/0 failed 0/0, local 1/1 | upgraded 0, uninstalled 0, updater 0"},
        {"an updater's run is one run with its start", machineEvents("a", {10, 5, 1, 7, 9}),
         "machines 1: ran 1, started 1, package 1, completed 1 | runs 1: completed 1/1 | downloads 0/0 failed 0/0, "
         "local 1/1 | upgraded 1, uninstalled 0, updater 1"},
        {"an updater that left at the licence", machineEvents("a", {10, 6}),
         "machines 1: ran 1, started 0, package 0, completed 0 | runs 1: left at the licence 1/1 | downloads 0/0 "
         "failed 0/0, local 0/0 | upgraded 0, uninstalled 0, updater 1"},
        {"a run whose start was lost", machineEvents("a", {1, 9}),
         "machines 1: ran 1, started 0, package 1, completed 1 | runs 1: completed 1/1 | downloads 0/0 failed 0/0, "
         "local 1/1 | upgraded 0, uninstalled 0, updater 0"},
        {"a run that never reported how it ended, then one that did", machineEvents("a", {5, 0, 5, 1, 9}),
         "machines 1: ran 1, started 1, package 1, completed 1 | runs 2: completed 1/1 no outcome reported 1/1 | "
         "downloads 1/1 failed 0/0, local 1/1 | upgraded 0, uninstalled 0, updater 0"},
        {"an event after the run ended starts another", machineEvents("a", {5, 1, 9, 2}),
         "machines 1: ran 1, started 1, package 1, completed 1 | runs 2: completed 1/1 bad signature 1/1 | downloads "
         "0/0 failed 0/0, local 1/1 | upgraded 0, uninstalled 0, updater 0"},
        {"found a previous installation, but did not complete", machineEvents("a", {5, 1, 7, 3}),
         "machines 1: ran 1, started 1, package 1, completed 0 | runs 1: unpacking failed 1/1 | downloads 0/0 failed "
         "0/0, local 1/1 | upgraded 0, uninstalled 0, updater 0"},
        {"a machine that only uninstalled did not run Setup", machineEvents("a", {8, 8}),
         "machines 1: ran 0, started 0, package 0, completed 0 | runs 0: | downloads 0/0 failed 0/0, local 0/0 | "
         "upgraded 0, uninstalled 1, updater 0"},
        {"unknown codes belong to no run", machineEvents("a", {42, -1}),
         "machines 1: ran 0, started 0, package 0, completed 0 | runs 0: | downloads 0/0 failed 0/0, local 0/0 | "
         "upgraded 0, uninstalled 0, updater 0"},
    };
    for (const Case& c : cases) {
        // A single loop runs all the cases, so the case name goes with each failure.
        EXPECT_EQ(numbersOf(only(buildFunnelReport(c.events))), c.numbers) << c.name;
    }
}

TEST(Funnel, ReadsEachMachineInTheOrderItsEventsArrived)
{
    // The store's order is by time: a 9 that arrived before the 5 of a
    // later run belongs to the run before it, whatever order the rows came in.
    std::vector<StoredEvent> events = machineEvents("a", {5, 1, 9, 5, 0, 4});
    // After both swaps the rows read 5 1 4 5 0 9 with times t3 t1 t5 t0 t4 t2, where tN is the Nth
    // minute. Sorted by time they are again 5 1 9 5 0 4, so the 9 closes the first run and the 4
    // the second.
    std::swap(events[2], events[5]);
    std::swap(events[0], events[3]);
    EXPECT_EQ(numbersOf(only(buildFunnelReport(events))),
              "machines 1: ran 1, started 1, package 1, completed 1 | runs 2: completed 1/1 download failed 1/1 | "
              "downloads 1/1 failed 1/1, local 1/1 | upgraded 0, uninstalled 0, updater 0");

    // Events of the same millisecond stay in the order stored.
    std::vector<StoredEvent> sameTime = machineEvents("b", {5, 1, 9});
    // All three events get the same time, so only the stored order keeps 5 before 1 before 9; a
    // completed run shows that order was kept.
    for (StoredEvent& event : sameTime) event.receivedMs = day1;
    EXPECT_EQ(only(buildFunnelReport(sameTime)).runsEnded[static_cast<std::size_t>(RunEnd::completed)], 1);
}

TEST(Funnel, CountsInstallsUpgradesAndUninstallsByUtcDay)
{
    // Machine b starts two minutes before the second day and its 9 lands exactly at that day's
    // start, so the install counts on the day it completed. Machine c's 7 is followed by a
    // failure, so it counts no upgrade.
    const std::vector<StoredEvent> events = joined({
        machineEvents("a", {5, 1, 9}, day1),                      // install on day 1
        machineEvents("b", {5, 1, 9}, day1 + day - 2 * minute),   // started on day 1, completed on day 2
        machineEvents("a", {5, 1, 7, 9}, day1 + day + minute),    // upgrade on day 2
        machineEvents("c", {5, 1, 7, 2}, day1 + day),             // found a previous installation, failed: no upgrade
        machineEvents("a", {8}, day1 + 3 * day),                  // uninstall on day 4
    });
    const ProductFunnel product = only(buildFunnelReport(events));
    std::ostringstream days;
    // Day three has no events and is absent from the expected string.
    for (const auto& [date, counts] : product.days) {
        days << date << ": " << counts.installs << " " << counts.upgrades << " " << counts.uninstalls << "; ";
    }
    EXPECT_EQ(days.str(), "2025-06-01: 1 0 0; 2025-06-02: 1 1 0; 2025-06-04: 0 0 1; ");
    EXPECT_EQ(product.firstReceivedMs, day1);
    // The span runs from a's first install event to its uninstall three days later.
    EXPECT_EQ(product.lastReceivedMs, day1 + 3 * day);
}

TEST(Funnel, KeepsProductsApartAndCountsEveryEvent)
{
    // Other gets 7 events, 3 from a and 1 plus 3 from b, and Vexo gets 3, so the report's total is
    // 10; Other comes first in the products.
    const std::vector<StoredEvent> events = joined({
        machineEvents("a", {5, 1, 9}, day1, "Vexo"),
        machineEvents("a", {5, 0, 4}, day1, "Other"),
        machineEvents("b", {6}, day1 + minute, "Other"),
        machineEvents("b", {42, 42, 7}, day1 + 2 * minute, "Other"),
    });
    // The refusal counts are passed in beside the events and come back unchanged in
    // report.refusals.
    const FunnelReport report = buildFunnelReport(events, {{"not JSON", 2}});
    ASSERT_EQ(report.products.size(), 2u);
    EXPECT_EQ(report.products[0].product, "Other");
    EXPECT_EQ(report.products[1].product, "Vexo");
    EXPECT_EQ(report.events, 10);
    EXPECT_EQ(report.products[0].events, 7);
    EXPECT_EQ(report.products[0].machines, 2);
    EXPECT_EQ(report.products[0].completed, 0);
    EXPECT_EQ(report.products[1].completed, 1);
    // Only the unknown code 42 counts as an other event; the 7 is a known code even though it
    // opens a run.
    EXPECT_EQ(report.products[0].otherEvents, (std::map<std::int32_t, Count>{{42, 2}}));
    // The 7 after the machine's licence run starts a run whose start was lost.
    EXPECT_EQ(report.products[0].runs, 3);
    EXPECT_EQ(report.refusals, (RefusalCounts{{"not JSON", 2}}));
    EXPECT_EQ(report.firstReceivedMs, day1);
}

TEST(Funnel, CountsMachinesByTheWindowsOfTheirLastEvent)
{
    // Machine b's agent has no build and names ARM64, and c's agent is not Setup's form, so both
    // of c's fields are unrecognised.
    const std::vector<StoredEvent> events = joined({
        // Updated from Windows 10 to 11 between two runs: counted as 11.
        machineEvents("a", {5, 1, 9}, day1, "Vexo", windows10),
        machineEvents("a", {8}, day1 + day, "Vexo", "Setup/1.1 (Windows 10 Build 22631; x64; en-GB)"),
        machineEvents("b", {5}, day1, "Vexo", "Setup/1.1 (Windows 10; ARM64; de-DE)"),
        machineEvents("c", {5}, day1, "Vexo", "curl/8.0"),
        machineEvents("d", {5}, day1, "Vexo", windows10),
    });
    const ProductFunnel product = only(buildFunnelReport(events));
    // Machine a counts once, under its last event's build 22631, which the report names Windows
    // 11, so the build 18362 entry is d alone.
    EXPECT_EQ(product.windowsVersions, (std::map<std::string, Count>{{"Windows 10 (build 18362)", 1},
                                                                     {"Windows 10 (build unknown)", 1},
                                                                     {"Windows 11 (build 22631)", 1},
                                                                     {"unrecognised", 1}}));
    // x64 counts a and d, and b is the one ARM64 machine.
    EXPECT_EQ(product.architectures, (std::map<std::string, Count>{{"ARM64", 1}, {"unrecognised", 1}, {"x64", 2}}));
}

TEST(Funnel, AnEmptyStoreGivesAnEmptyReport)
{
    // With no events and no refusals there are no products and the total is zero.
    const FunnelReport report = buildFunnelReport({});
    EXPECT_TRUE(report.products.empty());
    EXPECT_EQ(report.events, 0);
}
