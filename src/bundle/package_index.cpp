/*
 * Builds, writes, reads and checks a package index. indexPackage reads a bundle through, decoding
 * each file entry to record its size, digest and data place. packageIndexPayload writes the index
 * as CBOR. readPackageIndex parses such bytes under a depth limit and refuses any missing, wrongly
 * typed or misplaced member with one error text; readSignedPackageIndex first verifies the
 * signature trailing the payload. decodeFetchedEntry checks fetched data against its entry before
 * and after decoding, and indexDescribesPackage ties an index to a package by length and
 * signature.
 */
#include "bundle/package_index.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "bundle/entry_decoding.h"
#include "bundle/file_entry.h"

using nlohmann::json;

namespace {

// readPackageIndex refuses any other "v"; packageIndexPayload writes this one.
constexpr std::uint64_t formatNumber = 1;
const char* const invalidIndex = "Invalid package index";

// An index nests three deep (map, "files", entry map); anything deeper is
// refused before the CBOR reader's recursion could exhaust a stack.
constexpr int maxNesting = 8;

// The library's own parse tree, built by a reader that stops at a depth.
class ShallowDomParser : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    // The true given to the base lets parse errors throw json exceptions, which readPackageIndex
    // turns into a refusal.
    explicit ShallowDomParser(json& result) : json_sax_dom_parser(result, true) {}

    // Returning false stops sax_parse, which then reports failure. Objects and arrays count
    // together, so a ninth nested level makes ++depth_ reach 9 and stops the parse.
    bool start_object(std::size_t length) { return deeper() && json_sax_dom_parser::start_object(length); }
    bool start_array(std::size_t length) { return deeper() && json_sax_dom_parser::start_array(length); }
    // An end event lowers the depth that its container's start raised.
    bool end_object()
    {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool end_array()
    {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

private:
    bool deeper() { return ++depth_ <= maxNesting; }
    int depth_ = 0;
};

// json::binary makes the CBOR writer emit the bytes as a byte string rather than an array of
// numbers.
json binaryValue(std::span<const std::uint8_t> bytes)
{
    return json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

[[noreturn]] void refuse()
{
    throw std::runtime_error(invalidIndex);
}

// Refuses a member that is missing or of another type. A CBOR negative integer reads as
// number_integer, so it is refused wherever an unsigned value is wanted.
const json& member(const json& map, const char* key, json::value_t type)
{
    const auto found = map.find(key);
    if (found == map.end() || found->type() != type) refuse();
    return *found;
}

std::uint64_t unsignedMember(const json& map, const char* key)
{
    return member(map, key, json::value_t::number_unsigned).get<std::uint64_t>();
}

template <std::size_t size>
std::array<std::uint8_t, size> fixedBytes(const json& map, const char* key)
{
    const std::vector<std::uint8_t>& bytes = member(map, key, json::value_t::binary).get_binary();
    // Only a byte string of exactly `size` bytes is taken.
    if (bytes.size() != size) refuse();
    std::array<std::uint8_t, size> result{};
    std::copy(bytes.begin(), bytes.end(), result.begin());
    return result;
}

IndexEntry readEntry(const json& map)
{
    if (!map.is_object()) refuse();
    IndexEntry entry;
    entry.name = member(map, "n", json::value_t::string).get<std::string>();
    entry.kind = member(map, "t", json::value_t::string).get<std::string>();
    // Entries that are not files carry only name and kind; their other members are never read.
    if (!entry.isFile()) return entry;
    entry.size = unsignedMember(map, "s");
    entry.digest = fixedBytes<digestSize>(map, "h");
    entry.dataOffset = unsignedMember(map, "o");
    entry.dataLength = unsignedMember(map, "l");
    entry.dataDigest = fixedBytes<digestSize>(map, "c");
    return entry;
}

// Entry data lies in the payload, in the order of the entries, without
// overlapping: as the bundle holds it.
void checkDataPlaces(const PackageIndex& index)
{
    // Checking this first keeps the subtraction below from wrapping around.
    if (index.packageLength < signatureSize) refuse();
    const std::uint64_t payloadLength = index.packageLength - signatureSize;
    std::uint64_t end = 0;
    for (const IndexEntry& entry : index.entries) {
        if (!entry.isFile()) continue;
        // Each file's data must start at or after the previous file's end and fit within the
        // payload. Comparing against payloadLength - dataOffset avoids an overflowing sum. With
        // payload 1000, offset 900 and length 100 pass and set end to 1000; a following offset of
        // 950 is refused.
        if (entry.dataOffset < end || entry.dataOffset > payloadLength ||
            entry.dataLength > payloadLength - entry.dataOffset)
            refuse();
        end = entry.dataOffset + entry.dataLength;
    }
}

}  // namespace

DigestState startDigest()
{
    DigestState digest;
    // With no key, the hash depends only on entryDigestContext and the bytes, so equal bytes
    // always give equal digests.
    hydro_hash_init(&digest.state, entryDigestContext, nullptr);
    return digest;
}

void feedDigest(DigestState& digest, std::span<const std::uint8_t> bytes)
{
    hydro_hash_update(&digest.state, bytes.data(), bytes.size());
}

Digest finishDigest(DigestState& digest)
{
    Digest result{};
    hydro_hash_final(&digest.state, result.data(), result.size());
    return result;
}

Digest digestOf(std::span<const std::uint8_t> bytes)
{
    DigestState digest = startDigest();
    feedDigest(digest, bytes);
    return finishDigest(digest);
}

PackageIndex indexPackage(const ByteSource& payload, std::uint64_t packageLength, const Signature& signature)
{
    PackageIndex index;
    index.packageLength = packageLength;
    index.packageSignature = signature;
    BundleHandlers handlers;
    // Entries are appended in the order readBundle reports them, so index.entries follows that
    // order.
    handlers.entry = [&](std::size_t position, EntryFields&& fields) {
        BundleEntry bundleEntry = readBundleEntry(std::move(fields), position);
        IndexEntry entry{bundleEntry.name, bundleEntry.kindText};
        if (entry.isFile()) {
            // Each file entry is decoded whole just to learn its size and digest; a decoding error
            // comes out with the file's name.
            const std::vector<std::uint8_t> bytes =
                runFileEntrySteps(bundleEntry.name, [&] { return fileEntryBytes(bundleEntry); });
            entry.size = bytes.size();
            entry.digest = digestOf(bytes);
            entry.dataOffset = bundleEntry.dataOffset;
            // dataLength and dataDigest describe the entry data as stored, before decoding;
            // decodeFetchedEntry checks fetched bytes against both.
            entry.dataLength = bundleEntry.data->size();
            entry.dataDigest = digestOf(*bundleEntry.data);
        }
        index.entries.push_back(std::move(entry));
    };
    readBundle(payload, handlers);
    return index;
}

std::vector<std::uint8_t> packageIndexPayload(const PackageIndex& index)
{
    json files = json::array();
    for (const IndexEntry& entry : index.entries) {
        json map = {{"n", entry.name}, {"t", entry.kind}};
        if (entry.isFile()) {
            map["s"] = entry.size;
            map["h"] = binaryValue(entry.digest);
            map["o"] = entry.dataOffset;
            map["l"] = entry.dataLength;
            map["c"] = binaryValue(entry.dataDigest);
        }
        files.push_back(std::move(map));
    }
    // nlohmann::json keeps object keys sorted, so the CBOR bytes depend only on the index's
    // contents.
    const json top = {{"v", formatNumber},
                      {"len", index.packageLength},
                      {"sig", binaryValue(index.packageSignature)},
                      {"files", std::move(files)}};
    return json::to_cbor(top);
}

PackageIndex readPackageIndex(std::span<const std::uint8_t> payload)
{
    json top;
    try {
        ShallowDomParser parser(top);
        // Strict: one item, nothing after it; the CBOR reader refuses tags.
        if (!json::sax_parse(payload.begin(), payload.end(), &parser, json::input_format_t::cbor, true)) refuse();
    } catch (const json::exception&) {
        // Every kind of parse error ends in the same "Invalid package index" text.
        refuse();
    }
    if (!top.is_object()) refuse();
    if (unsignedMember(top, "v") != formatNumber) refuse();
    PackageIndex index;
    index.packageLength = unsignedMember(top, "len");
    index.packageSignature = fixedBytes<signatureSize>(top, "sig");
    for (const json& map : member(top, "files", json::value_t::array)) index.entries.push_back(readEntry(map));
    // Data places are checked only once every entry has been read.
    checkDataPlaces(index);
    return index;
}

std::optional<PackageIndex> readSignedPackageIndex(std::span<const std::uint8_t> file, const std::uint8_t* publicKey)
{
    // A file too short to hold a signature, or over the size limit, is turned down before any
    // verification work.
    if (file.size() < signatureSize || file.size() > maxPackageIndexBytes) return std::nullopt;
    const std::span<const std::uint8_t> payload = file.first(file.size() - signatureSize);
    const std::span<const std::uint8_t> signature = file.last(signatureSize);
    // hydro_sign_verify returns 0 only for a signature that matches the payload under
    // packageIndexContext and the key.
    if (hydro_sign_verify(signature.data(), payload.data(), payload.size(), packageIndexContext, publicKey) != 0)
        return std::nullopt;
    try {
        return readPackageIndex(payload);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> decodeFetchedEntry(const IndexEntry& entry,
                                                            std::span<const std::uint8_t> data)
{
    // The stored data's length and digest are checked before decoding, so only data matching the
    // index is decompressed.
    if (!entry.isFile() || data.size() != entry.dataLength || digestOf(data) != entry.dataDigest) return std::nullopt;
    DecodedEntry decoded;
    try {
        decoded = decodeEntryData(data);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // After decoding, the file's size and digest must both match the index.
    if (decoded.status != 0 || decoded.bytes.size() != entry.size || digestOf(decoded.bytes) != entry.digest)
        return std::nullopt;
    return std::move(decoded.bytes);
}

bool indexDescribesPackage(const PackageIndex& index, std::uint64_t packageLength,
                           std::span<const std::uint8_t> signature)
{
    // Compares the length and the full signature; a signature of any other length never matches.
    return index.packageLength == packageLength && signature.size() == signatureSize &&
           std::equal(signature.begin(), signature.end(), index.packageSignature.begin());
}
