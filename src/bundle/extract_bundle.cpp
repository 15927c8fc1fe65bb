#include "bundle/extract_bundle.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "bundle/bundle_reader.h"
#include "bundle/entry_names.h"
#include "bundle/file_bytes.h"
#include "bundle/file_entry.h"
#include "common/path_text.h"

namespace fs = std::filesystem;

namespace {

void report(const ExtractionProgress& progress, float fraction, const std::string& message)
{
    if (progress) progress(fraction, message);
}

// The entries share the last 90 %; single precision, as the progress
// callback takes it.
float entryFraction(std::size_t position, std::size_t count)
{
    return static_cast<float>(position) / static_cast<float>(count) * 0.9f + 0.1f;
}

void extractDirectory(const fs::path& destination, const BundleEntry& entry, float fraction,
                      const ExtractionProgress& progress)
{
    const fs::path target = entryTargetPath(destination, entry.name);
    report(progress, fraction, "Creating directory: " + entry.name);
    fs::create_directories(target);
}

void extractFile(const fs::path& destination, const BundleEntry& entry, float fraction,
                 const ExtractionProgress& progress)
{
    runFileEntrySteps(entry.name, [&] {
        const fs::path target = entryTargetPath(destination, entry.name);
        report(progress, fraction, "Extracting: " + entry.name);
        const std::vector<std::uint8_t> bytes = fileEntryBytes(entry);
        // Bundles need not list the folders of their files.
        fs::create_directories(target.parent_path());
        const int written = writeFileBytes(target, bytes);
        if (written != writeSucceeded)
            throw std::runtime_error("Failed to write file: " + pathToUtf8(target) + " (Error code: " +
                                     std::to_string(written) + ")");
    });
}

// Everything after the bundle's bytes are in memory. The raw payload is
// dropped as soon as it is parsed: the parsed bundle holds every file's data
// on its own.
void extractPayload(const fs::path& destination, std::vector<std::uint8_t> payload,
                    const ExtractionProgress& progress)
{
    report(progress, 0.05f, "Parsing bundle...");
    const nlohmann::json bundle = readBundle(payload);
    std::vector<std::uint8_t>().swap(payload);

    report(progress, 0.1f, "Creating extraction directory...");
    fs::create_directories(destination);

    const nlohmann::json& entries = bundleEntries(bundle);
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const BundleEntry entry = readBundleEntry(entries[position], position);
        const float fraction = entryFraction(position, entries.size());
        switch (entry.kind) {
        case EntryKind::directory:
            extractDirectory(destination, entry, fraction, progress);
            break;
        case EntryKind::file:
            extractFile(destination, entry, fraction, progress);
            break;
        case EntryKind::other:
            break;
        }
    }
}

}  // namespace

void extractBundle(const fs::path& destination, const ByteSource& bundle, ExtractionProgress progress)
{
    report(progress, 0.0f, "Reading bundle file...");
    extractPayload(destination, readWholeSource(bundle), progress);
}

void extractBundle(const fs::path& destination, const fs::path& bundlePath, ExtractionProgress progress)
{
    report(progress, 0.0f, "Reading bundle file...");
    extractPayload(destination, readFileBytes(bundlePath), progress);
}
