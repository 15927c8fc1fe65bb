#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "bundle/extract_bundle.h"

// What the install flow shares with the worker that unpacks the package. The
// worker makes its last progress report before it sets `done`, and writes
// `errorMessage` before it sets `failed`; the flow reads them only after it
// has seen the flag. The atomic flags order those writes, so no lock is
// needed. The flow joins the worker before it leaves the job's scope.
struct ExtractionJob {
    std::filesystem::path destination;
    ByteSource bundle;  // the verified package, read through the handle Setup holds
    ExtractionProgress progress;
    std::atomic<bool> done = false;
    std::atomic<bool> failed = false;
    std::string errorMessage;
};

using BundleExtractor = std::function<void(const std::filesystem::path&, const ByteSource&, ExtractionProgress)>;

// The worker's whole life: unpacks (with extractBundle, unless another
// extractor is given), reports the final (1.0, "Complete") and sets `done`;
// or stores the failure's text and sets `failed`.
void runExtractionJob(ExtractionJob& job);
void runExtractionJob(ExtractionJob& job, const BundleExtractor& extract);

// The bar position for a progress fraction, truncated: 0.999 shows 99, and
// only the final report shows 100.
int extractionPercent(float fraction);

// How the install window is told about unpacking (from the worker).
struct InstallWindowUpdates {
    std::function<void(const std::wstring&)> setText;
    std::function<void(int)> setProgress;
};

// The progress callback of the unpacking: the window shows "Installing
// files..." and the bar at extractionPercent(fraction). Each update waits
// until the window's thread has handled it, so only changes are sent: the
// text once, and a position when it differs from the last one sent.
ExtractionProgress installWindowProgress(InstallWindowUpdates window);
