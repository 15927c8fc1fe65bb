/*
 * Sums the decoded sizes of a bundle's file entries in one pass: an entry handler decodes each
 * entry's fields and adds its size to a total it captures by reference.
 */
#include "bundle/unpacked_size.h"

#include <limits>
#include <utility>

#include "bundle/bundle_reader.h"
#include "bundle/entry_decoding.h"

namespace {

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b)
{
    // The sum stops at the largest value instead of wrapping: a = max - 5 with b = 10 gives max,
    // not 4.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::uint64_t declaredUnpackedSize(const ByteSource& bundle)
{
    std::uint64_t total = 0;
    BundleHandlers handlers;
    handlers.entry = [&total](std::size_t position, EntryFields&& fields) {
        const BundleEntry entry = readBundleEntry(std::move(fields), position);
        // A file entry without data fails when it is unpacked; it takes no space.
        if (entry.kind != EntryKind::file || !entry.data) return;
        total = saturatingSum(total, decodedEntrySize(*entry.data));
    };
    readBundle(bundle, handlers);
    return total;
}
