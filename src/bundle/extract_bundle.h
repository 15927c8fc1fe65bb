#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "common/byte_source.h"

// Told how far extraction has come (0 to 1) and what it is doing; may be
// empty. Called on the extracting thread only, one report after the other.
using ExtractionProgress = std::function<void(float fraction, const std::string& message)>;

struct ExtractionOptions {
    // Threads that decode file entries: 0 for one per processor. With 1,
    // every entry is decoded on the extracting thread itself.
    unsigned threads = 0;
    // The same bundle once more, from its start. When given, it is read
    // through before anything is created, so that a bundle broken in its
    // bytes or its layout (whether it names its "version" shows only after
    // the entries) creates nothing. Empty when the caller has read the
    // bundle through already, as Setup does for its size.
    ByteSource checkedFirst = {};

    // How far reading may run ahead of writing beyond one entry per
    // decoding thread, in bytes of entries in flight (compressed and
    // decoded): room for small entries to be decoded beside a long one.
    std::size_t readAheadBytes = 16 * 1024 * 1024;
};

// Unpacks the bundle read from `bundle` (a verified package, signature
// already taken off) into destination: every directory entry, then every
// file entry decoded and written, in the order of the bundle. The source is
// read once, from start to end, through a bounded buffer; file entries are
// decoded on several threads and written in bundle order. The entries in
// flight are as many as there are decoding threads, or more as long as
// together they hold no more than one largest entry (compressed and
// decoded) per decoding thread and options.readAheadBytes; one more is
// being read. Throws an exception
// derived from std::exception whose text is meant for the user: a read
// failure (a source that cannot be read raises the standard stream
// failure), then an error in the bundle's bytes or format, and otherwise the
// failure of the first entry in bundle order that fails. Whatever was
// written before a failure stays; without options.checkedFirst, so do the
// entries read whole before an error in the bytes or the format of the
// bundle that comes further on. The final "Complete" report is the
// caller's, after a successful return.
void extractBundle(const std::filesystem::path& destination, const ByteSource& bundle, ExtractionProgress progress,
                   ExtractionOptions options = {});

// The same for the bundle in the file at bundlePath (mksetup unpack), read
// through once before anything is created: a bundle that is not one creates
// nothing.
void extractBundle(const std::filesystem::path& destination, const std::filesystem::path& bundlePath,
                   ExtractionProgress progress);
