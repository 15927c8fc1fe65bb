// An upgrade that fetched only what changed: the pieces are checked against
// the signed index, the new version comes out of them and the installed
// files exactly, and whatever does not match is a doubt (the caller then
// takes the whole package), never a file written from unchecked bytes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bundle/bundle_writer.h"
#include "bundle/differential_unpacking.h"
#include "signed_fixtures.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

Bytes noise(std::size_t size, std::uint32_t seed)
{
    Bytes bytes(size);
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

using Files = std::map<std::string, Bytes>;

struct Package {
    Bytes bytes;
    PackageIndex index;
};

Package packageOf(const Files& files, const std::vector<std::string>& folders, const std::string& version)
{
    json entries = json::array();
    for (const std::string& folder : folders) entries.push_back(directoryEntry(folder));
    for (const auto& [name, bytes] : files) entries.push_back(fileEntry(name, bytes));
    Package package;
    package.bytes = signedWith(bundlePayload(entries, version), packageContext);
    Signature signature{};
    std::copy(package.bytes.end() - signatureSize, package.bytes.end(), signature.begin());
    package.index = indexPackage(memorySource(std::span(package.bytes).first(package.bytes.size() - signatureSize)),
                                 package.bytes.size(), signature);
    return package;
}

// 1.0 installed; 1.1 changes b, adds e, drops d; the user changed c.
struct Upgrade {
    Files installed = {{"a.bin", noise(20000, 1)},
                       {"sub/b.bin", noise(20000, 2)},
                       {"c.txt", bytesOf("as shipped")},
                       {"d.bin", noise(3000, 4)}};
    Files next = {{"a.bin", noise(20000, 1)},
                  {"sub/b.bin", noise(20000, 22)},
                  {"c.txt", bytesOf("as shipped")},
                  {"e.bin", noise(9000, 5)}};
    Package package = packageOf(next, {"sub", "empty"}, "1.1");

    Upgrade() { installed["c.txt"] = bytesOf("changed by the user"); }

    InstalledDigest installedDigest() const
    {
        return [this](const std::string& name) -> std::optional<Digest> {
            const auto found = installed.find(name);
            if (found == installed.end()) return std::nullopt;
            return digestOf(found->second);
        };
    }

    InstalledFileReader installedFiles() const
    {
        return [this](const std::string& name) -> std::optional<Bytes> {
            const auto found = installed.find(name);
            if (found == installed.end()) return std::nullopt;
            return found->second;
        };
    }

    // The plan's ranges of the package, one after the other: what the
    // server sends.
    Bytes piecesOf(const FetchPlan& plan) const
    {
        Bytes pieces;
        for (const ByteRange& range : plan.ranges)
            pieces.insert(pieces.end(), package.bytes.begin() + static_cast<std::ptrdiff_t>(range.offset),
                          package.bytes.begin() + static_cast<std::ptrdiff_t>(range.end()));
        return pieces;
    }
};

std::vector<std::string> fileNamesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        names.push_back(item.path().lexically_relative(folder).generic_string() + (item.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DifferentialUnpacking, FetchesTheChangedAndNewFilesAndLeavesExactlyTheNewVersion)
{
    const Upgrade upgrade;
    const FetchPlan plan = planFetch(upgrade.package.index, upgrade.installedDigest());
    // b changed, c changed by the user, e new; a alone is kept.
    ASSERT_EQ(plan.kept.size(), 1u);
    ASSERT_EQ(plan.fetched.size(), 3u);
    const Bytes pieces = upgrade.piecesOf(plan);
    EXPECT_LT(pieces.size(), upgrade.package.bytes.size());
    EXPECT_TRUE(piecesMatchIndex(upgrade.package.index, plan, memorySource(pieces)));

    TempDir dir;
    std::vector<float> fractions;
    unpackFromPieces(dir.path(), upgrade.package.index, plan, memorySource(pieces), upgrade.installedFiles(),
                     [&](float fraction, const std::string&) { fractions.push_back(fraction); });

    EXPECT_EQ(fileNamesIn(dir.path()),
              (std::vector<std::string>{"a.bin", "c.txt", "e.bin", "empty/", "sub/", "sub/b.bin"}));
    for (const auto& [name, bytes] : upgrade.next) EXPECT_EQ(readAll(dir / name), bytes) << name;
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_LT(fractions.back(), 1.0f);
    EXPECT_EQ(indexedUnpackedSize(upgrade.package.index), 20000u + 20000u + 10u + 9000u);
}

TEST(DifferentialUnpacking, PiecesThatAreNotWhatTheIndexSignedAreNeverUsed)
{
    const Upgrade upgrade;
    const FetchPlan plan = planFetch(upgrade.package.index, upgrade.installedDigest());
    const Bytes good = upgrade.piecesOf(plan);
    const Package other = packageOf(upgrade.next, {"sub"}, "another");

    struct Case {
        std::string name;
        Bytes pieces;
    };
    Bytes flippedInEntry = good;
    flippedInEntry[20] ^= 0x01;
    Bytes flippedInTrailer = good;
    flippedInTrailer[good.size() - 10] ^= 0x01;
    Bytes trailerOfAnother = good;
    std::copy(other.bytes.end() - signatureSize, other.bytes.end(), trailerOfAnother.end() - signatureSize);
    const std::vector<Case> cases = {
        {"a byte of an entry changed", flippedInEntry},
        {"a byte of the trailer changed", flippedInTrailer},
        {"the trailer of another package", trailerOfAnother},
        {"cut short", Bytes(good.begin(), good.end() - 1)},
        {"a byte more", [&] { Bytes more = good; more.push_back(0); return more; }()},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(piecesMatchIndex(upgrade.package.index, plan, memorySource(c.pieces)));
    }

    // Unpacked anyway, a changed entry is a doubt, and its file is not
    // written at all.
    TempDir dir;
    EXPECT_THROW(unpackFromPieces(dir.path(), upgrade.package.index, plan, memorySource(flippedInEntry),
                                  upgrade.installedFiles(), {}),
                 DifferentialDoubt);
    const IndexEntry& first = upgrade.package.index.entries.at(plan.fetched.front());
    EXPECT_FALSE(fs::exists(dir / first.name)) << first.name;
}

TEST(DifferentialUnpacking, AnInstalledFileIsUsedOnlyWhileItHasTheIndexedDigest)
{
    const Upgrade upgrade;
    const FetchPlan plan = planFetch(upgrade.package.index, upgrade.installedDigest());
    const Bytes pieces = upgrade.piecesOf(plan);

    struct Case {
        std::string name;
        InstalledFileReader installed;
    };
    const std::vector<Case> cases = {
        {"changed after the plan was made",
         [&](const std::string& name) -> std::optional<Bytes> {
             Bytes bytes = upgrade.installedFiles()(name).value();
             bytes[100] ^= 0x01;
             return bytes;
         }},
        {"gone", [](const std::string&) -> std::optional<Bytes> { return std::nullopt; }},
        {"longer", [&](const std::string& name) -> std::optional<Bytes> {
             Bytes bytes = upgrade.installedFiles()(name).value();
             bytes.push_back(0);
             return bytes;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        EXPECT_THROW(unpackFromPieces(dir.path(), upgrade.package.index, plan, memorySource(pieces), c.installed, {}),
                     DifferentialDoubt);
        EXPECT_FALSE(fs::exists(dir / "a.bin"));
    }
}

}  // namespace
