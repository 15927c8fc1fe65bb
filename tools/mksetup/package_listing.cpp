#include "package_listing.h"

#include <string>

#include "bundle/bundle_reader.h"
#include "bundle/entry_names.h"
#include "bundle/file_entry.h"
#include "command_error.h"

namespace {

// Decoding every file is what it takes to know the size Setup will write
// (an end marker may come before the declared size) and to find the
// entries that Setup would fail on.
std::string sizeColumn(const BundleEntry& entry)
{
    switch (entry.kind) {
    case EntryKind::directory:
        entryTargetPath({}, entry.name);
        return "-";
    case EntryKind::file:
        return std::to_string(runFileEntrySteps(entry.name, [&] {
            entryTargetPath({}, entry.name);
            return fileEntryBytes(entry).size();
        }));
    case EntryKind::other:
        break;
    }
    return "-";
}

}  // namespace

void listPackage(std::span<const std::uint8_t> payload, std::ostream& out)
{
    try {
        const nlohmann::json bundle = readBundle(payload);
        const nlohmann::json& entries = bundleEntries(bundle);
        for (std::size_t position = 0; position < entries.size(); ++position) {
            const BundleEntry entry = readBundleEntry(entries[position], position);
            out << entry.kindText << '\t' << sizeColumn(entry) << '\t' << entry.name << '\n';
        }
    } catch (const std::exception& error) {
        out.flush();
        throw inputRefused(error.what());
    }
}
