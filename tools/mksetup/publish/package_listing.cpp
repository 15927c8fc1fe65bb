#include "publish/package_listing.h"

#include <exception>
#include <sstream>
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

[[noreturn]] void refuse(const std::exception_ptr& failure, std::ostream& out)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        out.flush();
        throw inputRefused(error.what());
    }
}

}  // namespace

void listPackage(std::span<const std::uint8_t> payload, std::ostream& out)
{
    // The lines wait until the whole bundle has been read: an error in its
    // bytes or its format further on is what Setup would report, and then
    // no line is shown. After the first failing entry nothing is decoded.
    std::ostringstream lines;
    std::exception_ptr entryFailure;
    BundleHandlers handlers;
    handlers.entry = [&](std::size_t position, EntryFields&& fields) {
        if (entryFailure) return;
        try {
            const BundleEntry entry = readBundleEntry(std::move(fields), position);
            lines << entry.kindText << '\t' << sizeColumn(entry) << '\t' << entry.name << '\n';
        } catch (...) {
            entryFailure = std::current_exception();
        }
    };
    try {
        readBundle(memorySource(payload), handlers);
    } catch (...) {
        refuse(std::current_exception(), out);
    }
    out << lines.str();
    if (entryFailure) refuse(entryFailure, out);
}
