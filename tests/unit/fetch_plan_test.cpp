// What an upgrade fetches: the files whose digest the installed version does
// not have under the same name, as ranges of the package joined with their
// neighbours, and always the signature trailer.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bundle/bundle_writer.h"
#include "bundle/fetch_plan.h"
#include "signed_fixtures.h"

using nlohmann::json;

namespace {

TEST(JoinedRanges, JoinsNeighboursWithinTheGapAndKeepsTheRestApart)
{
    struct Case {
        std::string name;
        std::vector<ByteRange> ranges;
        std::vector<ByteRange> joined;
    };
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"one", {{10, 5}}, {{10, 5}}},
        {"touching", {{0, 10}, {10, 5}}, {{0, 15}}},
        {"a gap of exactly 4096", {{0, 10}, {4106, 5}}, {{0, 4111}}},
        {"a gap of 4097", {{0, 10}, {4107, 5}}, {{0, 10}, {4107, 5}}},
        {"overlapping", {{0, 10}, {5, 10}}, {{0, 15}}},
        {"one inside another", {{0, 100}, {10, 5}}, {{0, 100}}},
        {"out of order", {{9000, 5}, {0, 10}, {20, 5}}, {{0, 25}, {9000, 5}}},
        {"empty ranges dropped", {{0, 0}, {50000, 0}, {7, 1}}, {{7, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(joinedRanges(c.ranges), c.joined);
    }
}

Bytes noise(std::size_t size, std::uint32_t seed)
{
    Bytes bytes(size);
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

// Four files of 20000 bytes that do not compress, so that the data of one
// lies farther than the joining gap from the data of the next but one.
struct Sample {
    std::map<std::string, Bytes> files = {
        {"a.bin", noise(20000, 1)}, {"b.bin", noise(20000, 2)}, {"c.bin", noise(20000, 3)}, {"d.bin", noise(20000, 4)}};
    PackageIndex index;

    Sample()
    {
        json entries = json::array({directoryEntry("sub")});
        for (const auto& [name, bytes] : files) entries.push_back(fileEntry(name, bytes));
        const Bytes package = signedWith(bundlePayload(entries, "1.1"), packageContext);
        Signature signature{};
        std::copy(package.end() - signatureSize, package.end(), signature.begin());
        index = indexPackage(memorySource(std::span(package).first(package.size() - signatureSize)), package.size(),
                             signature);
    }

    const IndexEntry& entry(std::size_t position) const { return index.entries[position]; }
    ByteRange dataOf(std::size_t position) const { return {entry(position).dataOffset, entry(position).dataLength}; }
    ByteRange trailer() const { return {index.packageLength - signatureSize, signatureSize}; }

    // The installed version: every file as packed, but those named in
    // `changed` (their bytes differ) and those in `missing`.
    InstalledDigest installed(std::vector<std::string> changed, std::vector<std::string> missing = {}) const
    {
        return [=, this](const std::string& name) -> std::optional<Digest> {
            if (std::find(missing.begin(), missing.end(), name) != missing.end()) return std::nullopt;
            const auto found = files.find(name);
            if (found == files.end()) return std::nullopt;
            Bytes bytes = found->second;
            if (std::find(changed.begin(), changed.end(), name) != changed.end()) bytes[0] ^= 1;
            return digestOf(bytes);
        };
    }
};

TEST(PlanFetch, TakesUnchangedFilesFromTheInstalledVersionAndFetchesOnlyTheOthers)
{
    const Sample sample;
    ASSERT_EQ(sample.index.entries.size(), 5u);  // the folder, then a.bin to d.bin

    const FetchPlan nothingChanged = planFetch(sample.index, sample.installed({}));
    EXPECT_TRUE(nothingChanged.fetched.empty());
    EXPECT_EQ(nothingChanged.kept, (std::vector<std::size_t>{1, 2, 3, 4}));
    EXPECT_EQ(nothingChanged.ranges, std::vector<ByteRange>{sample.trailer()});
    EXPECT_EQ(nothingChanged.fetchedBytes, signatureSize);

    // b changed by the user, d missing: two ranges apart, and d's joined
    // with the trailer right behind it.
    const FetchPlan two = planFetch(sample.index, sample.installed({"b.bin"}, {"d.bin"}));
    EXPECT_EQ(two.fetched, (std::vector<std::size_t>{2, 4}));
    EXPECT_EQ(two.kept, (std::vector<std::size_t>{1, 3}));
    const ByteRange dWithTrailer{sample.dataOf(4).offset, sample.trailer().end() - sample.dataOf(4).offset};
    EXPECT_EQ(two.ranges, (std::vector<ByteRange>{sample.dataOf(2), dWithTrailer}));
    EXPECT_EQ(two.fetchedBytes, sample.dataOf(2).length + dWithTrailer.length);

    // Neighbours a and b: one range from a's data to the end of b's.
    const FetchPlan neighbours = planFetch(sample.index, sample.installed({"a.bin", "b.bin"}));
    ASSERT_EQ(neighbours.ranges.size(), 2u);
    EXPECT_EQ(neighbours.ranges[0], (ByteRange{sample.dataOf(1).offset, sample.dataOf(2).end() - sample.dataOf(1).offset}));
    EXPECT_EQ(neighbours.ranges[1], sample.trailer());
}

TEST(PlanFetch, FetchesEveryFileWhenNothingIsInstalled)
{
    const Sample sample;
    const FetchPlan plan = planFetch(sample.index, [](const std::string&) { return std::nullopt; });
    EXPECT_EQ(plan.fetched, (std::vector<std::size_t>{1, 2, 3, 4}));
    EXPECT_TRUE(plan.kept.empty());
    const ByteRange everything{sample.dataOf(1).offset, sample.trailer().end() - sample.dataOf(1).offset};
    EXPECT_EQ(plan.ranges, std::vector<ByteRange>{everything});
}


// The installed files are digested on several threads at once; the plan is
// the one a single thread makes, and a file whose digest cannot be worked
// out (it throws) is fetched, never kept.
TEST(PlanFetch, IsTheSameOnAnyNumberOfThreads)
{
    const Sample sample;
    const InstalledDigest changedAndMissing = sample.installed({"b.bin"}, {"d.bin"});
    const InstalledDigest unreadable = [&](const std::string& name) -> std::optional<Digest> {
        if (name == "c.bin") throw std::runtime_error("cannot be read");
        return sample.installed({})(name);
    };
    struct Case {
        std::string name;
        const InstalledDigest* installed;
        std::vector<std::size_t> fetched;
    };
    const std::vector<Case> cases = {
        {"b changed, d missing", &changedAndMissing, {2, 4}},
        {"c cannot be read", &unreadable, {3}},
    };
    for (const Case& c : cases) {
        const FetchPlan serial = planFetch(sample.index, *c.installed, 1);
        for (const unsigned threads : {1u, 2u, 8u, 0u}) {
            SCOPED_TRACE(c.name + ", threads " + std::to_string(threads));
            const FetchPlan plan = planFetch(sample.index, *c.installed, threads);
            EXPECT_EQ(plan.fetched, c.fetched);
            EXPECT_EQ(plan.kept, serial.kept);
            EXPECT_EQ(plan.ranges, serial.ranges);
            EXPECT_EQ(plan.fetchedBytes, serial.fetchedBytes);
        }
    }
}

}  // namespace
