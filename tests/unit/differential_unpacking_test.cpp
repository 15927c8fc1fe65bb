// An upgrade that fetched only what changed: the pieces are checked against
// the signed index, the new version comes out of them and the installed
// files exactly, and whatever does not match is a doubt (the caller then
// takes the whole package), never a file written from unchecked bytes.
#include <gtest/gtest.h>

#include <atomic>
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

// Deterministic filler: each step multiplies and adds into a wrapping 32-bit state and keeps its
// top byte, so the same seed and size give the same bytes in both versions.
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

// Builds a signed package of these folders and files, then indexes it as a client would. The
// signature is the last signatureSize bytes, and indexPackage reads only what precedes it, given
// the full size.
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
    // d.bin exists only installed and e.bin only in next, while a.bin keeps its seed, making it
    // the one file whose installed digest matches the index.
    Files installed = {{"a.bin", noise(20000, 1)},
                       {"sub/b.bin", noise(20000, 2)},
                       {"c.txt", bytesOf("as shipped")},
                       {"d.bin", noise(3000, 4)}};
    Files next = {{"a.bin", noise(20000, 1)},
                  {"sub/b.bin", noise(20000, 22)},
                  {"c.txt", bytesOf("as shipped")},
                  {"e.bin", noise(9000, 5)}};
    // The folder empty holds no file, so its entry checks that a folder with no file still comes
    // out.
    Package package = packageOf(next, {"sub", "empty"}, "1.1");

    // c.txt ships unchanged but is installed changed, so its digest differs and the plan must
    // fetch it although the package did not change it.
    Upgrade() { installed["c.txt"] = bytesOf("changed by the user"); }

    // The lambda captures this, so the Upgrade must outlive any plan call using it. A missing file
    // yields nullopt, and like a changed one it is fetched.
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
        // Ranges index the whole signed package and are copied in plan order with nothing between
        // them, the layout piecesMatchIndex and unpackFromPieces read.
        Bytes pieces;
        for (const ByteRange& range : plan.ranges)
            pieces.insert(pieces.end(), package.bytes.begin() + static_cast<std::ptrdiff_t>(range.offset),
                          package.bytes.begin() + static_cast<std::ptrdiff_t>(range.end()));
        return pieces;
    }
};

// Lists every item relative to the folder with forward slashes, folders ending in a slash, sorted
// so it compares with a fixed list whatever the iteration order.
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
    // Sum of the new files: a and b 20000 each, c's 10 bytes of "as shipped" and e 9000. Folders
    // add nothing, and kept files count as well as fetched ones.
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
    // Each mutant differs from the good pieces in one way: one bit in an entry, one bit in the
    // trailer, another package's trailer, or its length.
    flippedInEntry[20] ^= 0x01;
    Bytes flippedInTrailer = good;
    flippedInTrailer[good.size() - 10] ^= 0x01;
    Bytes trailerOfAnother = good;
    // Overwrites the last signatureSize bytes with the signature of a package of another version,
    // leaving the entry bytes as they were.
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
        // Even an empty or one-byte-longer stream must fail, so the length of the pieces has to
        // match exactly, not just reach a minimum.
        EXPECT_FALSE(piecesMatchIndex(upgrade.package.index, plan, memorySource(c.pieces)));
    }

    // Unpacked anyway, a changed entry is a doubt, and its file is not
    // written at all.
    TempDir dir;
    // Without piecesMatchIndex first, unpacking still refuses the flipped entry with
    // DifferentialDoubt.
    EXPECT_THROW(unpackFromPieces(dir.path(), upgrade.package.index, plan, memorySource(flippedInEntry),
                                  upgrade.installedFiles(), {}),
                 DifferentialDoubt);
    // plan.fetched holds positions in index.entries, so at() maps the first of them back to its
    // entry and name.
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
             // One bit flipped keeps the size equal, so only a digest check can catch it.
             Bytes bytes = upgrade.installedFiles()(name).value();
             bytes[100] ^= 0x01;
             return bytes;
         }},
        {"gone", [](const std::string&) -> std::optional<Bytes> { return std::nullopt; }},
        {"longer", [&](const std::string& name) -> std::optional<Bytes> {
             // A trailing zero byte leaves the indexed length of data intact, so the whole file
             // has to be compared against its digest.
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
        // a.bin is the only kept file, so no bad reader may leave it behind.
        EXPECT_FALSE(fs::exists(dir / "a.bin"));
    }
}


// A product of many files in a few folders, as 1.0 installed and a 1.1 that
// changes every fifth file: enough entries for several threads to work
// ahead of the one that writes.
struct LargeUpgrade {
    Files installed;
    Files next;
    std::vector<std::string> folders = {"f0", "f1", "f2", "f3"};
    Package package;

    LargeUpgrade()
    {
        // 48 files over f0 to f3 of 1000 + 97 * i bytes; i = 5 gives f1/file15.bin of 1485 bytes.
        // Numbering from 10 keeps names two digits, so their text order follows i.
        for (std::uint32_t i = 0; i < 48; ++i) {
            const std::string name = "f" + std::to_string(i % 4) + "/file" + std::to_string(10 + i) + ".bin";
            installed[name] = noise(1000 + 97 * i, i);
            // Each i divisible by 5 (0, 5, ..., 45: ten files) gets a new seed and must be
            // fetched, while the other 38 can come from the installed copy.
            next[name] = i % 5 == 0 ? noise(1000 + 97 * i, 1000 + i) : installed[name];
        }
        package = packageOf(next, folders, "1.1");
    }

    FetchPlan plan() const
    {
        return planFetch(package.index, [this](const std::string& name) -> std::optional<Digest> {
            const auto found = installed.find(name);
            if (found == installed.end()) return std::nullopt;
            return digestOf(found->second);
        });
    }

    Bytes piecesOf(const FetchPlan& plan) const
    {
        Bytes pieces;
        for (const ByteRange& range : plan.ranges)
            pieces.insert(pieces.end(), package.bytes.begin() + static_cast<std::ptrdiff_t>(range.offset),
                          package.bytes.begin() + static_cast<std::ptrdiff_t>(range.end()));
        return pieces;
    }

    // The index's file names in its order.
    std::vector<std::string> fileOrder() const
    {
        std::vector<std::string> names;
        // Folders are skipped, so positions here are positions among files only, as the failure
        // test compares them.
        for (const IndexEntry& entry : package.index.entries)
            if (entry.isFile()) names.push_back(entry.name);
        return names;
    }
};

using Reports = std::vector<std::pair<float, std::string>>;

// Threads as the extraction would take them, one (everything on the calling
// thread), and more than entries fit in the read-ahead.
const std::vector<ExtractionOptions> threadings = {
    {.threads = 1},
    {.threads = 2},
    {.threads = 8, .readAheadBytes = 4096},
    {.threads = 0},
};

TEST(DifferentialUnpacking, ManyEntriesOnManyThreadsComeOutAsOnOneWithTheSameReports)
{
    const LargeUpgrade upgrade;
    const FetchPlan plan = upgrade.plan();
    ASSERT_GT(plan.kept.size(), 30u);
    ASSERT_GT(plan.fetched.size(), 5u);
    const Bytes pieces = upgrade.piecesOf(plan);

    std::optional<Reports> serialReports;
    for (const ExtractionOptions& options : threadings) {
        SCOPED_TRACE("threads " + std::to_string(options.threads));
        TempDir dir;
        Reports reports;
        // Atomic because the reader may run on worker threads. The count must equal the kept
        // files, so each is read exactly once whatever the threading.
        std::atomic<int> reads = 0;
        const InstalledFileReader installed = [&](const std::string& name) -> std::optional<Bytes> {
            ++reads;
            return upgrade.installed.at(name);
        };
        unpackFromPieces(dir.path(), upgrade.package.index, plan, memorySource(pieces), installed,
                         [&](float fraction, const std::string& message) { reports.emplace_back(fraction, message); },
                         options);
        for (const auto& [name, bytes] : upgrade.next) EXPECT_EQ(readAll(dir / name), bytes) << name;
        EXPECT_EQ(fileNamesIn(dir.path()).size(), upgrade.next.size() + upgrade.folders.size());
        EXPECT_EQ(reads.load(), static_cast<int>(plan.kept.size()));
        // Folders before their files, every entry once, in the index's order.
        if (!serialReports) serialReports = reports;
        EXPECT_EQ(reports, *serialReports);
    }
    ASSERT_TRUE(serialReports);
    // Two reports before any entry, then one per folder and one per file: 2 + 4 + 48 = 54, so
    // index 2 is the first entry's.
    EXPECT_EQ(serialReports->size(), 2 + upgrade.folders.size() + upgrade.next.size());
    EXPECT_EQ(serialReports->at(2).second, "Creating directory: f0");
    EXPECT_TRUE(std::is_sorted(serialReports->begin(), serialReports->end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));
}

// Whatever the threads, a failure in the middle leaves every file before it
// in the index's order written and none from it on, and it is the failure
// of that entry: a doubt stays a doubt (so the caller takes the whole
// package), and a file that cannot be written is not one.
TEST(DifferentialUnpacking, AFailureInTheMiddleWritesNothingFromItOnAndIsThatEntrysOwn)
{
    const LargeUpgrade upgrade;
    const FetchPlan plan = upgrade.plan();
    const Bytes pieces = upgrade.piecesOf(plan);
    const std::vector<std::string> order = upgrade.fileOrder();
    // The search starts at position 20, so the failure falls mid-way with many files before it and
    // after it.
    const auto keptInMiddle = std::find_if(order.begin() + 20, order.end(), [&](const std::string& name) {
        return upgrade.installed.at(name) == upgrade.next.at(name);
    });
    const auto fetchedInMiddle = std::find_if(order.begin() + 20, order.end(), [&](const std::string& name) {
        return upgrade.installed.at(name) != upgrade.next.at(name);
    });
    ASSERT_NE(keptInMiddle, order.end());
    ASSERT_NE(fetchedInMiddle, order.end());

    // A fetched entry's data in the pieces: flip its last byte.
    const IndexEntry& fetchedEntry = *std::find_if(upgrade.package.index.entries.begin(),
                                                   upgrade.package.index.entries.end(),
                                                   [&](const IndexEntry& e) { return e.name == *fetchedInMiddle; });
    Bytes flipped = pieces;
    {
        // Turns the entry's package offset into an offset in the pieces: the lengths of all
        // earlier ranges, plus the distance into the range holding the data, plus dataLength - 1.
        // Data 30 bytes into the third range, 500 long, gives len1 + len2 + 30 + 499.
        std::uint64_t at = 0;
        for (const ByteRange& range : plan.ranges) {
            if (fetchedEntry.dataOffset >= range.offset && fetchedEntry.dataOffset < range.end()) {
                at += fetchedEntry.dataOffset - range.offset + fetchedEntry.dataLength - 1;
                break;
            }
            at += range.length;
        }
        flipped[static_cast<std::size_t>(at)] ^= 0x01;
    }

    enum class Expected { doubt, failure };
    struct Case {
        std::string name;
        std::string failing;
        const Bytes* pieces;
        std::string changedKeptFile;  // read with a byte flipped
        bool folderInTheWay = false;  // a folder where the file goes
        Expected expected;
    };
    const std::vector<Case> cases = {
        {"a kept file changed since the plan", *keptInMiddle, &pieces, *keptInMiddle, false, Expected::doubt},
        {"a fetched piece changed", *fetchedInMiddle, &flipped, "", false, Expected::doubt},
        {"a file that cannot be written", *keptInMiddle, &pieces, "", true, Expected::failure},
    };
    for (const Case& c : cases) {
        for (const ExtractionOptions& options : threadings) {
            SCOPED_TRACE(c.name + ", threads " + std::to_string(options.threads));
            TempDir dir;
            // A non-empty folder sits at the file's path, so writing fails though the data itself
            // is sound.
            if (c.folderInTheWay) fs::create_directories(dir / c.failing / "in the way");
            const InstalledFileReader installed = [&](const std::string& name) -> std::optional<Bytes> {
                Bytes bytes = upgrade.installed.at(name);
                // Only the named kept file changes, by one bit, so only its digest check fails.
                if (name == c.changedKeptFile) bytes[10] ^= 0x01;
                return bytes;
            };
            std::vector<std::string> messages;
            bool doubted = false;
            std::string text;
            try {
                unpackFromPieces(dir.path(), upgrade.package.index, plan, memorySource(*c.pieces), installed,
                                 [&](float, const std::string& message) { messages.push_back(message); }, options);
            } catch (const DifferentialDoubt& doubt) {
                doubted = true;
                text = doubt.what();
            } catch (const std::exception& failure) {
                text = failure.what();
            }
            // Empty text means neither catch ran and unpacking returned, while every case must
            // throw.
            ASSERT_FALSE(text.empty()) << "reported as success";
            EXPECT_EQ(doubted, c.expected == Expected::doubt) << text;
            // The error text must name the failing entry, whichever thread hit it.
            EXPECT_NE(text.find(c.failing), std::string::npos) << text;
            ASSERT_FALSE(messages.empty());
            // Even with workers reading ahead, the last report is the failing file's.
            EXPECT_EQ(messages.back(), "Extracting: " + c.failing);
            const auto failingAt = std::find(order.begin(), order.end(), c.failing);
            // In the folder case the failing name exists as the obstacle folder, so only that name
            // skips the absence check.
            for (auto name = order.begin(); name != order.end(); ++name) {
                if (name < failingAt) {
                    EXPECT_EQ(readAll(dir / *name), upgrade.next.at(*name)) << *name;
                } else if (!c.folderInTheWay || *name != c.failing) {
                    EXPECT_FALSE(fs::exists(dir / *name)) << *name;
                }
            }
        }
    }
}

}  // namespace
