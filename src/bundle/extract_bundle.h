#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "common/byte_source.h"

// Told how far extraction has come (0 to 1) and what it is doing; may be
// empty. Called on the extracting thread.
using ExtractionProgress = std::function<void(float fraction, const std::string& message)>;

// Unpacks the bundle read from `bundle` (a verified package, signature
// already taken off) into destination: every directory entry, then every file
// entry decoded and written, in the order of the bundle. The source is read
// once, from start to end. Throws an exception derived from std::exception
// whose text is meant for the user (a source that cannot be read raises the
// standard stream failure); whatever was written before a failure stays. The
// final "Complete" report is the caller's, after a successful return.
void extractBundle(const std::filesystem::path& destination, const ByteSource& bundle, ExtractionProgress progress);

// The same for the bundle in the file at bundlePath (mksetup unpack).
void extractBundle(const std::filesystem::path& destination, const std::filesystem::path& bundlePath,
                   ExtractionProgress progress);
