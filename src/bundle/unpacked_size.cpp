#include "bundle/unpacked_size.h"

#include <limits>

#include "bundle/bundle_reader.h"
#include "bundle/entry_decoding.h"

namespace {

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b)
{
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::uint64_t declaredUnpackedSize(const ByteSource& bundle)
{
    const nlohmann::json parsed = readBundle(readWholeSource(bundle));
    const nlohmann::json& entries = bundleEntries(parsed);
    std::uint64_t total = 0;
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const BundleEntry entry = readBundleEntry(entries[position], position);
        // A file entry without data fails when it is unpacked; it takes no space.
        if (entry.kind != EntryKind::file || entry.data == nullptr) continue;
        total = saturatingSum(total, decodedEntrySize(entry.data->get_binary()));
    }
    return total;
}
