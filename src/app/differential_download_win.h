#pragma once

// An upgrade that downloads only what changed. With the installed version's
// files at hand and a signed index of the new package, only the entries
// whose files the installed version does not have (changed, new, or changed
// by the user) are fetched, as ranges of the package, into a work file of
// the run's private folder held until Setup ends; the unchanged files come
// from the copy of the installed version kept aside during the upgrade. Each
// piece is checked against the index when it has arrived and again before it
// is decoded; each kept file is checked against the index's digest before
// it is used. Every doubt gives way to the whole package, silently.

#include <windows.h>

#include <filesystem>
#include <optional>

#include "app/startup_win.h"
#include "bundle/differential_unpacking.h"
#include "bundle/extract_bundle.h"
#include "bundle/fetch_plan.h"
#include "bundle/package_index.h"

struct ChangedEntries {
    PackageIndex index;
    FetchPlan plan;
    HANDLE pieces = nullptr;  // the plan's ranges, one after the other, held until Setup ends
};

// Fetches the changed entries of the package that `index` describes, with a
// progress window that counts the bytes fetched. None when there is no
// installed version to take files from, nothing of it can be used, or
// anything on the way fails or does not match the index: the caller then
// downloads the whole package, as without an index.
std::optional<ChangedEntries> downloadChangedEntries(const StartupValues& values, const PackageIndex& index);

// Unpacks the new version into `destination` from the fetched pieces and the
// kept copy of the previous version (unpackFromPieces). Throws
// DifferentialDoubt when a piece or a kept file does not match the index, or
// when no copy is kept: the caller then installs the whole package.
void unpackChangedEntries(const std::filesystem::path& destination, const ChangedEntries& changed,
                          ExtractionProgress progress);
