#pragma once

#include <filesystem>
#include <functional>
#include <string>

// Told how far extraction has come (0 to 1) and what it is doing; may be
// empty. Called on the extracting thread.
using ExtractionProgress = std::function<void(float fraction, const std::string& message)>;

// Unpacks the bundle at bundlePath (a verified package, signature already
// taken off) into destination: every directory entry, then every file entry
// decoded and written, in the order of the bundle. Throws an exception
// derived from std::exception whose text is meant for the user; whatever was
// written before a failure stays. The final "Complete" report is the
// caller's, after a successful return.
void extractBundle(const std::filesystem::path& destination, const std::filesystem::path& bundlePath,
                   ExtractionProgress progress);
