#include "bundle/differential_unpacking.h"

#include <algorithm>
#include <unordered_set>

#include "bundle/entry_names.h"
#include "bundle/file_bytes.h"
#include "bundle/file_entry.h"
#include "common/path_text.h"

namespace fs = std::filesystem;

namespace {

// Reads the pieces in order: the data of a fetched entry lies in one of the
// plan's ranges, at its offset from the range's start, and the ranges lie
// one after the other in the pieces. Entries come in the package's order,
// so reading only ever moves forward.
class PieceReader {
public:
    PieceReader(const FetchPlan& plan, const ByteSource& pieces) : plan_(plan), pieces_(pieces) {}

    // The `length` bytes at package offset `offset`; none when no range
    // holds them, they lie behind what was read already, or the pieces end
    // first.
    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::uint64_t length)
    {
        std::uint64_t rangeStartInPieces = 0;
        for (const ByteRange& range : plan_.ranges) {
            if (offset >= range.offset && offset + length <= range.end()) {
                const std::uint64_t at = rangeStartInPieces + (offset - range.offset);
                if (at < position_ || !skipTo(at)) return std::nullopt;
                std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
                if (!fill(bytes.data(), bytes.size())) return std::nullopt;
                return bytes;
            }
            rangeStartInPieces += range.length;
        }
        return std::nullopt;
    }

    // True when nothing follows what was read.
    bool atEnd()
    {
        std::uint8_t byte = 0;
        return pieces_(&byte, 1) == 0;
    }

    bool skipTo(std::uint64_t at)
    {
        std::vector<std::uint8_t> skipped(64 * 1024);
        while (position_ < at) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(skipped.size(), at - position_));
            if (!fill(skipped.data(), count)) return false;
        }
        return true;
    }

private:
    bool fill(std::uint8_t* buffer, std::size_t size)
    {
        while (size > 0) {
            const std::size_t count = pieces_(buffer, size);
            if (count == 0) return false;
            buffer += count;
            size -= count;
            position_ += count;
        }
        return true;
    }

    const FetchPlan& plan_;
    const ByteSource& pieces_;
    std::uint64_t position_ = 0;
};

bool isFetched(const FetchPlan& plan, std::size_t position)
{
    return std::binary_search(plan.fetched.begin(), plan.fetched.end(), position);
}

void report(const ExtractionProgress& progress, float fraction, const std::string& message)
{
    if (progress) progress(fraction, message);
}

void writeEntryFile(const fs::path& target, const std::vector<std::uint8_t>& bytes,
                    std::unordered_set<fs::path::string_type>& knownFolders)
{
    const fs::path folder = target.parent_path();
    if (!knownFolders.contains(folder.native())) {
        fs::create_directories(folder);
        knownFolders.insert(folder.native());
    }
    const int written = writeFileBytes(target, bytes);
    if (written != writeSucceeded)
        throw std::runtime_error("Failed to write file: " + pathToUtf8(target) + " (Error code: " +
                                 std::to_string(written) + ")");
}

// The file's bytes from where the plan says they are, each checked against
// the index; a doubt when they are not there or do not match.
std::vector<std::uint8_t> entryBytes(const IndexEntry& entry, bool fetched, PieceReader& pieces,
                                     const InstalledFileReader& installed)
{
    if (fetched) {
        const auto data = pieces.read(entry.dataOffset, entry.dataLength);
        auto decoded = data ? decodeFetchedEntry(entry, *data) : std::nullopt;
        if (!decoded) throw DifferentialDoubt("A fetched piece does not match the index: " + entry.name);
        return std::move(*decoded);
    }
    auto bytes = installed(entry.name);
    if (!bytes || bytes->size() != entry.size || digestOf(*bytes) != entry.digest)
        throw DifferentialDoubt("An installed file is not the one the index names: " + entry.name);
    return std::move(*bytes);
}

}  // namespace

bool piecesMatchIndex(const PackageIndex& index, const FetchPlan& plan, const ByteSource& pieces)
{
    PieceReader reader(plan, pieces);
    try {
        for (const std::size_t position : plan.fetched) {
            const IndexEntry& entry = index.entries.at(position);
            const auto data = reader.read(entry.dataOffset, entry.dataLength);
            if (!data || digestOf(*data) != entry.dataDigest) return false;
        }
        if (index.packageLength < signatureSize) return false;
        const auto trailer = reader.read(index.packageLength - signatureSize, signatureSize);
        if (!trailer || !std::equal(trailer->begin(), trailer->end(), index.packageSignature.begin())) return false;
        return reader.atEnd();
    } catch (const std::exception&) {
        return false;  // the pieces could not be read: nothing of them is used
    }
}

std::uint64_t indexedUnpackedSize(const PackageIndex& index)
{
    std::uint64_t total = 0;
    for (const IndexEntry& entry : index.entries) {
        if (!entry.isFile()) continue;
        total = entry.size > UINT64_MAX - total ? UINT64_MAX : total + entry.size;
    }
    return total;
}

void unpackFromPieces(const fs::path& destination, const PackageIndex& index, const FetchPlan& plan,
                      const ByteSource& pieces, const InstalledFileReader& installed, ExtractionProgress progress)
{
    report(progress, 0.0f, "Reading bundle file...");
    report(progress, 0.1f, "Creating extraction directory...");
    fs::create_directories(destination);
    std::unordered_set<fs::path::string_type> knownFolders;
    PieceReader reader(plan, pieces);
    const float count = static_cast<float>(index.entries.size());
    for (std::size_t position = 0; position < index.entries.size(); ++position) {
        const IndexEntry& entry = index.entries[position];
        const float fraction = 0.1f + static_cast<float>(position) / count * 0.9f;
        if (entry.kind == "d") {
            report(progress, fraction, "Creating directory: " + entry.name);
            fs::create_directories(entryTargetPath(destination, entry.name));
            continue;
        }
        if (!entry.isFile()) continue;
        report(progress, fraction, "Extracting: " + entry.name);
        const fs::path target = entryTargetPath(destination, entry.name);
        // A doubt is not a failure of the entry: it passes unwrapped.
        std::vector<std::uint8_t> bytes = entryBytes(entry, isFetched(plan, position), reader, installed);
        runFileEntrySteps(entry.name, [&] { writeEntryFile(target, bytes, knownFolders); });
    }
}
