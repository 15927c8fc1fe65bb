// The index of a package: it locates every file's entry data in the signed
// package and digests both those bytes and the decoded file, it survives its
// own writing and reading, it is bound to exactly one package, and its
// reader refuses every index that is not exactly of its format.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bundle/bundle_writer.h"
#include "bundle/entry_decoding.h"
#include "bundle/package_index.h"
#include "signed/signed_file.h"
#include "signed_fixtures.h"

using nlohmann::json;

namespace {

struct PackedFile {
    std::string name;  // as extraction uses it
    Bytes bytes;
};

Bytes pseudoRandomBytes(std::size_t size, std::uint32_t seed)
{
    Bytes bytes(size);
    for (auto& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

const std::vector<PackedFile>& packedFiles()
{
    static const std::vector<PackedFile> files = {
        {"readme.txt", bytesOf("read me\n")},
        {"empty.txt", {}},
        {"bin/tool.exe", pseudoRandomBytes(200000, 7)},
        {"docs/page.txt", bytesOf(std::string(5000, 'p'))},
    };
    return files;
}

// A signed package of a directory, the files above (one of them with a
// leading "/", one of unknown size) and an entry of a kind extraction skips.
Bytes samplePackage()
{
    const auto& files = packedFiles();
    const json entries = {
        directoryEntry("bin"),
        fileEntry(files[0].name, files[0].bytes),
        fileEntry(files[1].name, files[1].bytes),
        fileEntry("/" + files[2].name, files[2].bytes),
        fileEntry(files[3].name, files[3].bytes, EntrySize::unknown),
        {{"n", "note"}, {"t", "x"}},
    };
    return signedWith(bundlePayload(entries, "1.1"), packageContext);
}

Signature trailerOf(const Bytes& package)
{
    Signature signature{};
    std::copy(package.end() - signatureSize, package.end(), signature.begin());
    return signature;
}

PackageIndex indexOf(const Bytes& package)
{
    const std::span<const std::uint8_t> payload(package.data(), package.size() - signatureSize);
    return indexPackage(memorySource(payload), package.size(), trailerOf(package));
}

TEST(PackageIndex, ListsEveryEntryAndLocatesEachFilesDataInThePackage)
{
    const Bytes package = samplePackage();
    const PackageIndex index = indexOf(package);

    EXPECT_EQ(index.packageLength, package.size());
    EXPECT_EQ(index.packageSignature, trailerOf(package));
    ASSERT_EQ(index.entries.size(), 6u);
    EXPECT_EQ(index.entries[0].name, "bin");
    EXPECT_EQ(index.entries[0].kind, "d");
    EXPECT_EQ(index.entries[5].name, "note");
    EXPECT_EQ(index.entries[5].kind, "x");

    for (std::size_t i = 0; i < packedFiles().size(); ++i) {
        const PackedFile& file = packedFiles()[i];
        const IndexEntry& entry = index.entries[i + 1];
        SCOPED_TRACE(file.name);
        EXPECT_EQ(entry.name, file.name);
        EXPECT_EQ(entry.kind, "f");
        EXPECT_EQ(entry.size, file.bytes.size());
        EXPECT_EQ(entry.digest, digestOf(file.bytes));
        // The bytes at the recorded place decode, alone, to the file.
        ASSERT_LE(entry.dataOffset + entry.dataLength, package.size() - signatureSize);
        const std::span<const std::uint8_t> data(package.data() + entry.dataOffset, entry.dataLength);
        EXPECT_EQ(entry.dataDigest, digestOf(data));
        const DecodedEntry decoded = decodeEntryData(data);
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.bytes, file.bytes);
    }
}

TEST(PackageIndex, ReadsBackWhatWasWritten)
{
    const PackageIndex index = indexOf(samplePackage());
    EXPECT_EQ(readPackageIndex(packageIndexPayload(index)), index);
}

TEST(PackageIndex, DigestsDependOnEveryByteAndOnTheirOwnContext)
{
    const Bytes bytes = bytesOf("contents");
    Bytes changed = bytes;
    changed.back() ^= 1;
    EXPECT_NE(digestOf(bytes), digestOf(changed));
    EXPECT_NE(digestOf(bytes), digestOf(Bytes(bytes.begin(), bytes.end() - 1)));

    // Fed in pieces or whole: the same digest.
    DigestState pieces = startDigest();
    feedDigest(pieces, std::span(bytes).first(3));
    feedDigest(pieces, std::span(bytes).subspan(3));
    EXPECT_EQ(finishDigest(pieces), digestOf(bytes));

    // Not the plain hash of another use of the same library.
    hydro_hash_state state;
    hydro_hash_init(&state, packageContext, nullptr);
    hydro_hash_update(&state, bytes.data(), bytes.size());
    Digest other{};
    hydro_hash_final(&state, other.data(), other.size());
    EXPECT_NE(other, digestOf(bytes));
}

TEST(PackageIndex, IsBoundToItsPackageAlone)
{
    const Bytes package = samplePackage();
    const PackageIndex index = indexOf(package);
    const Signature signature = trailerOf(package);
    Signature otherSignature = signature;
    otherSignature[17] ^= 0x40;

    EXPECT_TRUE(indexDescribesPackage(index, package.size(), signature));
    EXPECT_FALSE(indexDescribesPackage(index, package.size() + 1, signature));
    EXPECT_FALSE(indexDescribesPackage(index, package.size(), otherSignature));
    EXPECT_FALSE(indexDescribesPackage(index, package.size(), std::span(signature).first(63)));

    // The same files packed again under another version: another package.
    const Bytes repacked = signedWith(bundlePayload(json::array({directoryEntry("bin")}), "1.2"), packageContext);
    EXPECT_FALSE(indexDescribesPackage(index, repacked.size(), trailerOf(repacked)));

    // The index's signature context is one of its own.
    EXPECT_STRNE(packageIndexContext, packageContext);
    EXPECT_STRNE(packageIndexContext, configurationContext);
    EXPECT_EQ(std::string(packageIndexContext).size(), hydro_sign_CONTEXTBYTES);
}

TEST(PackageIndex, IsTakenSignedOnlyByThePublisherUnderItsOwnContext)
{
    const Bytes payload = packageIndexPayload(indexOf(samplePackage()));
    const Bytes good = signedWith(payload, packageIndexContext);
    Bytes tampered = good;
    tampered[tampered.size() / 2] ^= 1;
    hydro_sign_keypair other;
    hydro_sign_keygen(&other);
    TestSecretKey otherKey{};
    std::copy(std::begin(other.sk), std::end(other.sk), otherKey.begin());

    const auto taken = readSignedPackageIndex(good, testPublicKey().data());
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken, readPackageIndex(payload));

    const std::vector<std::pair<std::string, Bytes>> refused = {
        {"tampered", tampered},
        {"signed as a package", signedWith(payload, packageContext)},
        {"signed as a configuration", signedWith(payload, configurationContext)},
        {"another key", signedWith(payload, packageIndexContext, otherKey)},
        {"signed, but not an index", signedWith(bytesOf("not an index"), packageIndexContext)},
        {"cut into the signature", Bytes(good.begin(), good.end() - 1)},
        {"shorter than a signature", Bytes(good.begin(), good.begin() + 63)},
        {"empty", {}},
    };
    for (const auto& [name, file] : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(readSignedPackageIndex(file, testPublicKey().data()).has_value());
    }
}

// A piece of the package fetched alone is used only when it is exactly the
// bytes the index signed: the attack is a server (or anything on the way)
// that changes a range, and it must never reach the decoder or the disk.
TEST(PackageIndex, UsesAFetchedPieceOnlyWhenItIsTheSignedBytes)
{
    const Bytes package = samplePackage();
    const PackageIndex index = indexOf(package);
    const IndexEntry& tool = index.entries[3];
    ASSERT_EQ(tool.name, "bin/tool.exe");
    const Bytes data(package.begin() + tool.dataOffset, package.begin() + tool.dataOffset + tool.dataLength);

    const auto decoded = decodeFetchedEntry(tool, data);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, packedFiles()[2].bytes);

    Bytes flippedInStream = data;
    flippedInStream[data.size() / 2] ^= 0x10;
    Bytes flippedSize = data;
    flippedSize[5] ^= 1;  // the declared size: would still decode, shorter or longer
    Bytes longer = data;
    longer.push_back(0);
    // A piece of the right length from elsewhere in the package.
    const Bytes shifted(package.begin() + tool.dataOffset + 1, package.begin() + tool.dataOffset + 1 + tool.dataLength);
    const std::vector<std::pair<std::string, Bytes>> refused = {
        {"a byte of the stream changed", flippedInStream},
        {"the declared size changed", flippedSize},
        {"a byte more", longer},
        {"a byte less", Bytes(data.begin(), data.end() - 1)},
        {"shifted by a byte", shifted},
        {"nothing", {}},
    };
    for (const auto& [name, piece] : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(decodeFetchedEntry(tool, piece).has_value());
    }

    // Right bytes, wrong entry: they are not what that entry signed.
    EXPECT_FALSE(decodeFetchedEntry(index.entries[1], data).has_value());
    // An index whose digest of the data holds but whose file digest does
    // not (a publisher's tool gone wrong) is not trusted with the file.
    IndexEntry wrongFile = tool;
    wrongFile.digest[0] ^= 1;
    EXPECT_FALSE(decodeFetchedEntry(wrongFile, data).has_value());
}

TEST(PackageIndex, RefusesAPackageThatSetupCouldNotExtract)
{
    json entries = json::array({fileEntry("a.txt", bytesOf("a"))});
    entries[0]["d"] = json::binary({1, 2, 3});
    const Bytes package = signedWith(bundlePayload(entries, "1.0"), packageContext);
    EXPECT_THROW(indexOf(package), std::runtime_error);
    const Bytes notABundle = signedWith(bytesOf("not cbor"), packageContext);
    EXPECT_THROW(indexOf(notABundle), std::exception);
}

// The written index as a JSON value, changed by each case and written again.
struct Tampering {
    std::string name;
    std::function<void(json&)> change;
};

TEST(PackageIndex, RefusesEveryIndexNotExactlyOfItsFormat)
{
    const json written = json::from_cbor(packageIndexPayload(indexOf(samplePackage())));
    const std::uint64_t payloadLength = written["len"].get<std::uint64_t>() - signatureSize;
    const std::vector<Tampering> cases = {
        {"another format", [](json& j) { j["v"] = 2; }},
        {"no format", [](json& j) { j.erase("v"); }},
        {"no package length", [](json& j) { j.erase("len"); }},
        {"negative package length", [](json& j) { j["len"] = -1; }},
        {"package shorter than a signature", [](json& j) { j["len"] = 63; }},
        {"signature of 63 bytes", [](json& j) { j["sig"] = json::binary(Bytes(63)); }},
        {"signature as text", [](json& j) { j["sig"] = std::string(64, 's'); }},
        {"no files", [](json& j) { j.erase("files"); }},
        {"files as a map", [](json& j) { j["files"] = json::object(); }},
        {"an entry that is not a map", [](json& j) { j["files"][0] = "bin"; }},
        {"an entry without a name", [](json& j) { j["files"][0].erase("n"); }},
        {"a kind that is not text", [](json& j) { j["files"][0]["t"] = 1; }},
        {"a file without its size", [](json& j) { j["files"][1].erase("s"); }},
        {"a digest of 31 bytes", [](json& j) { j["files"][1]["h"] = json::binary(Bytes(31)); }},
        {"a data digest of 33 bytes", [](json& j) { j["files"][1]["c"] = json::binary(Bytes(33)); }},
        {"an offset as text", [](json& j) { j["files"][1]["o"] = "12"; }},
        {"data reaching into the signature",
         [&](json& j) { j["files"][4]["l"] = payloadLength - j["files"][4]["o"].get<std::uint64_t>() + 1; }},
        {"data past the largest offset", [](json& j) { j["files"][4]["l"] = ~std::uint64_t{0}; }},
        {"an offset past the payload", [&](json& j) { j["files"][4]["o"] = payloadLength + 1; }},
        {"data overlapping the entry before", [](json& j) { j["files"][2]["o"] = j["files"][1]["o"]; }},
        {"entries out of order",
         [](json& j) { std::swap(j["files"][1], j["files"][3]); }},
    };
    for (const Tampering& tampering : cases) {
        SCOPED_TRACE(tampering.name);
        json changed = written;
        tampering.change(changed);
        EXPECT_THROW(
            {
                try {
                    readPackageIndex(json::to_cbor(changed));
                } catch (const std::runtime_error& error) {
                    EXPECT_STREQ(error.what(), "Invalid package index");
                    throw;
                }
            },
            std::runtime_error);
    }
}

TEST(PackageIndex, RefusesBytesThatAreNotOneUntaggedItem)
{
    const Bytes good = packageIndexPayload(indexOf(samplePackage()));
    Bytes trailing = good;
    trailing.push_back(0);
    const Bytes cut(good.begin(), good.end() - 1);
    Bytes tagged(good.size() + 1, 0xC0);  // tag 0 in front of the map
    std::copy(good.begin(), good.end(), tagged.begin() + 1);
    const Bytes deep(100000, 0x81);  // arrays in arrays, far deeper than an index nests
    const Bytes hugeArray = {0x9B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"empty", {}},          {"a byte after the item", trailing}, {"cut by a byte", cut},
        {"tagged", tagged},     {"nested deep", deep},               {"an array of 2^64-1 items", hugeArray},
        {"an array, not a map", json::to_cbor(json::array())},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(readPackageIndex(bytes), std::runtime_error);
    }
}

}  // namespace
