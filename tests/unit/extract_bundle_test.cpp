// Bundle extraction: progress reports, what lands on disk, and the text of
// every failure. Bundles are built here from a few entries with mksetup's
// own writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bundle/bundle_writer.h"
#include "bundle/extract_bundle.h"
#include "common/path_text.h"
#include "signed_fixtures.h"
#include "test_paths.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json textFile(const std::string& name, std::string_view text) { return fileEntry(name, bytesOf(text)); }

json rawEntry(const std::string& name, const std::string& kind, json data)
{
    return {{"n", name}, {"t", kind}, {"d", std::move(data)}};
}

json entryData(const Bytes& data) { return json::binary(data); }

std::string genericUtf8(const fs::path& path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

struct Report {
    float fraction;
    std::string message;
};

// A scratch folder with the bundle file beside the destination, so that
// anything written outside the destination shows up as a stray file.
struct Extraction {
    TempDir scratch;
    fs::path bundle = scratch / "setup.pak";
    fs::path destination = scratch / "Program Files" / "Vexo";
    std::vector<Report> reports;

    void writePayload(const Bytes& payload) { writeAll(bundle, payload); }
    void writeEntries(json entries) { writePayload(bundlePayload(std::move(entries), "1.0")); }

    void run()
    {
        extractBundle(destination, bundle, [this](float fraction, const std::string& message) {
            reports.push_back({fraction, message});
        });
    }

    // The text of the exception that ends the extraction ("" when none).
    std::string failure()
    {
        try {
            run();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    std::string text(const fs::path& relative) const
    {
        const Bytes bytes = readAll(destination / relative);
        return std::string(bytes.begin(), bytes.end());
    }

    // Everything below the scratch folder except the bundle, as sorted
    // generic paths relative to it.
    std::vector<std::string> tree() const
    {
        std::vector<std::string> paths;
        for (const auto& item : fs::recursive_directory_iterator(scratch.path()))
            if (item.path() != bundle) paths.push_back(genericUtf8(item.path().lexically_relative(scratch.path())));
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

const std::vector<std::string> emptyDestination{"Program Files", "Program Files/Vexo"};

TEST(ExtractBundle, EmptyBundleCreatesOnlyTheDestinationAndReportsThreeSteps)
{
    Extraction extraction;
    extraction.writeEntries(json::array());
    extraction.run();

    EXPECT_EQ(extraction.tree(), emptyDestination);
    ASSERT_EQ(extraction.reports.size(), 3u);
    EXPECT_EQ(extraction.reports[0].fraction, 0.0f);
    EXPECT_EQ(extraction.reports[0].message, "Reading bundle file...");
    EXPECT_EQ(extraction.reports[1].fraction, 0.05f);
    EXPECT_EQ(extraction.reports[1].message, "Parsing bundle...");
    EXPECT_EQ(extraction.reports[2].fraction, 0.1f);
    EXPECT_EQ(extraction.reports[2].message, "Creating extraction directory...");
}

TEST(ExtractBundle, EntriesShareTheLastNinetyPercentAndSkippedKindsReportNothing)
{
    Extraction extraction;
    extraction.writeEntries({textFile("a.txt", "A"), textFile("b.txt", "B"), rawEntry("c.txt", "x", "ignored")});
    extraction.run();

    ASSERT_EQ(extraction.reports.size(), 5u);
    EXPECT_FLOAT_EQ(extraction.reports[3].fraction, 0.1f);
    EXPECT_EQ(extraction.reports[3].message, "Extracting: a.txt");
    EXPECT_FLOAT_EQ(extraction.reports[4].fraction, 0.4f);
    EXPECT_EQ(extraction.reports[4].message, "Extracting: b.txt");
    EXPECT_EQ(extraction.text("a.txt"), "A");
    EXPECT_EQ(extraction.text("b.txt"), "B");
    EXPECT_FALSE(fs::exists(extraction.destination / "c.txt"));
}

TEST(ExtractBundle, FractionsFollowThePositionAndNeverReachOne)
{
    Extraction extraction;
    json entries = json::array();
    for (int i = 0; i < 7; ++i) entries.push_back(directoryEntry("d" + std::to_string(i)));
    extraction.writeEntries(entries);
    extraction.run();

    ASSERT_EQ(extraction.reports.size(), 10u);
    const float expected[] = {0.1f, 0.228571f, 0.357143f, 0.485714f, 0.614286f, 0.742857f, 0.871429f};
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(extraction.reports[3 + i].fraction, expected[i], 1e-6) << i;
        EXPECT_EQ(extraction.reports[3 + i].message, "Creating directory: d" + std::to_string(i));
    }
}

TEST(ExtractBundle, LeadingSlashIsDroppedAndParentsAreCreatedWithoutDirectoryEntries)
{
    Extraction extraction;
    extraction.writeEntries({textFile("/bin/tool.exe", "tool"), textFile("a/b/c/deep.txt", "deep")});
    extraction.run();

    EXPECT_EQ(extraction.text("bin/tool.exe"), "tool");
    EXPECT_EQ(extraction.text("a/b/c/deep.txt"), "deep");
    ASSERT_EQ(extraction.reports.size(), 5u);
    EXPECT_EQ(extraction.reports[3].message, "Extracting: bin/tool.exe");
    EXPECT_EQ(extraction.reports[4].message, "Extracting: a/b/c/deep.txt");
}

TEST(ExtractBundle, WritesEveryKindOfEntryAndReplacesExistingFiles)
{
    Extraction extraction;
    fs::create_directories(extraction.destination);
    writeText(extraction.destination / "old.txt", "a much longer text than the new one");
    const Bytes binary = {0, 1, 2, 0xFF, 0xFE, 0, 13, 10};
    extraction.writeEntries({
        directoryEntry("empty/folder"),
        textFile("old.txt", "new"),
        fileEntry("unknown.bin", binary, EntrySize::unknown),
        fileEntry("empty.txt", Bytes{}),
        textFile("sub\\backslash.txt", "either separator"),
        textFile("Ünïcödé ✓/naïve.txt", "utf-8"),
        textFile("..config", "dots"),
        textFile(".hidden", "hidden"),
        textFile("a//double.txt", "double"),
    });
    extraction.run();

    EXPECT_TRUE(fs::is_directory(extraction.destination / "empty" / "folder"));
    EXPECT_EQ(extraction.text("old.txt"), "new");
    EXPECT_EQ(readAll(extraction.destination / "unknown.bin"), binary);
    EXPECT_EQ(fs::file_size(extraction.destination / "empty.txt"), 0u);
    EXPECT_EQ(extraction.text("sub/backslash.txt"), "either separator");
    EXPECT_EQ(extraction.text(pathFromUtf8("Ünïcödé ✓/naïve.txt")), "utf-8");
    EXPECT_EQ(extraction.text("..config"), "dots");
    EXPECT_EQ(extraction.text(".hidden"), "hidden");
    EXPECT_EQ(extraction.text("a/double.txt"), "double");
}

TEST(ExtractBundle, EmptyCallbackReportsNothingAndStillExtracts)
{
    Extraction extraction;
    extraction.writeEntries({textFile("a.txt", "A")});
    extractBundle(extraction.destination, extraction.bundle, ExtractionProgress{});
    EXPECT_EQ(extraction.text("a.txt"), "A");
}

TEST(ExtractBundle, ReadsFromASourceExactlyAsFromAFile)
{
    const json entries = {json{{"n", "docs"}, {"t", "d"}}, textFile("docs/a.txt", "A"), textFile("b.txt", "B")};
    Extraction fromFile;
    fromFile.writeEntries(entries);
    fromFile.run();

    Extraction fromSource;
    const Bytes payload = bundlePayload(entries, "1.0");
    extractBundle(fromSource.destination, memorySource(payload), [&](float fraction, const std::string& message) {
        fromSource.reports.push_back({fraction, message});
    });

    EXPECT_EQ(fromSource.tree(), fromFile.tree());
    EXPECT_EQ(fromSource.text("docs/a.txt"), "A");
    ASSERT_EQ(fromSource.reports.size(), fromFile.reports.size());
    for (std::size_t i = 0; i < fromFile.reports.size(); ++i) {
        EXPECT_EQ(fromSource.reports[i].fraction, fromFile.reports[i].fraction);
        EXPECT_EQ(fromSource.reports[i].message, fromFile.reports[i].message);
    }
}

// Format and entry failures. Every failing bundle ends with an entry that
// must not be written, since a failure ends the extraction at once.
struct FailureCase {
    std::string name;
    std::function<Bytes()> payload;
    std::string message;
    bool wholeMessage;  // else the message is the start of the text
    std::vector<std::string> tree;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

Bytes bundleOf(json entries) { return bundlePayload(std::move(entries), "1.0"); }

Bytes withEntries(std::initializer_list<json> entries)
{
    json list = json::array();
    for (const json& entry : entries) list.push_back(entry);
    list.push_back(textFile("after.txt", "must not be written"));
    return bundleOf(list);
}

Bytes badEntryData(Bytes data, std::size_t offset, std::uint8_t value)
{
    data[offset] = value;
    return data;
}

Bytes declaringSize(Bytes data, std::uint64_t size)
{
    for (std::size_t i = 0; i < 8; ++i) data[5 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return data;
}

json nestedArrays(int depth)
{
    json value = json::array();
    for (int i = 0; i < depth; ++i) value = json::array({value});
    return value;
}

const std::string parseError = "[json.exception.parse_error.";
const std::string typeError = "[json.exception.type_error.";
const std::vector<std::string> nothingCreated{};
const std::vector<std::string> withDirectoryBefore{"Program Files", "Program Files/Vexo", "Program Files/Vexo/before"};
const Bytes someText = bytesOf("some text");

const FailureCase failureCases[] = {
    {"not_cbor", [] { return Bytes{0x1C, 0x00}; }, parseError, false, nothingCreated},
    {"empty_payload", [] { return Bytes{}; }, parseError, false, nothingCreated},
    // The bundle file is read through before anything is created: an error
    // in its bytes or its layout after the entries creates nothing either.
    {"byte_after_the_bundle",
     [] {
         Bytes payload = bundleOf(json::array());
         payload.push_back(0x00);
         return payload;
     },
     parseError, false, nothingCreated},
    {"cut_in_its_only_entry",
     [] {
         Bytes payload = bundleOf({textFile("a.txt", "A")});
         payload.resize(payload.size() - 13);  // in the entry's "t"
         return payload;
     },
     parseError, false, nothingCreated},
    {"tagged_bundle",
     [] {
         Bytes payload = bundleOf(json::array());
         payload.insert(payload.begin(), 0xC0);  // tag 0 (date/time text)
         return payload;
     },
     parseError, false, nothingCreated},
    {"tagged_entry_data",
     [] {
         return json::to_cbor(json{{"files", {{{"n", "a"}, {"t", "f"}, {"d", json::binary(someText, 7)}}}},
                                   {"version", "1"}});
     },
     parseError, false, nothingCreated},
    {"top_level_array", [] { return json::to_cbor(json::array({json::object()})); }, "Invalid bundle file format", true,
     nothingCreated},
    {"no_files", [] { return json::to_cbor(json{{"version", "1"}}); }, "Invalid bundle file format", true,
     nothingCreated},
    {"no_version", [] { return json::to_cbor(json{{"files", json::array()}}); }, "Invalid bundle file format", true,
     nothingCreated},
    {"no_version_after_entries",
     [] {
         return json::to_cbor(json{{"files", {directoryEntry("docs"), textFile("docs/a.txt", "A")}}, {"x", 1}});
     },
     "Invalid bundle file format", true, nothingCreated},
    {"files_not_an_array", [] { return json::to_cbor(json{{"files", "a.txt"}, {"version", "1"}}); },
     "Invalid bundle file format", true, nothingCreated},
    {"nested_too_deep", [] { return json::to_cbor(json{{"files", json::array()}, {"version", nestedArrays(100)}}); },
     "Invalid bundle file format", true, nothingCreated},
    {"entry_not_a_map", [] { return withEntries({directoryEntry("before"), "a.txt"}); }, typeError, false,
     withDirectoryBefore},
    {"name_not_text", [] { return withEntries({directoryEntry("before"), {{"n", 5}, {"t", "f"}}}); }, typeError,
     false, withDirectoryBefore},
    {"kind_not_text", [] { return withEntries({directoryEntry("before"), {{"n", "a"}, {"t", json::binary({1})}}}); },
     typeError, false, withDirectoryBefore},
    {"name_missing", [] { return withEntries({directoryEntry("before"), {{"t", "d"}}}); },
     "Invalid bundle entry at position 1", true, withDirectoryBefore},
    {"kind_missing", [] { return withEntries({directoryEntry("before"), {{"n", "a"}}}); },
     "Invalid bundle entry at position 1", true, withDirectoryBefore},
    {"data_is_text", [] { return withEntries({directoryEntry("before"), rawEntry("a.txt", "f", "text")}); },
     "Failed to extract file a.txt: Unsupported data format in bundle for file: a.txt", true, withDirectoryBefore},
    {"data_missing", [] { return withEntries({directoryEntry("before"), {{"n", "a.txt"}, {"t", "f"}}}); },
     "Failed to extract file a.txt: Unsupported data format in bundle for file: a.txt", true, withDirectoryBefore},
    {"data_corrupt",
     [] {
         return withEntries({directoryEntry("before"),
                             rawEntry("/bin/a.txt", "f", entryData(badEntryData(encodeEntryData(someText), 13, 1)))});
     },
     "Failed to extract file bin/a.txt: Decompression failed for file: bin/a.txt (Status code: 1)", true,
     withDirectoryBefore},
    {"data_too_short",
     [] { return withEntries({directoryEntry("before"), rawEntry("a.txt", "f", entryData(Bytes(12, 0)))}); },
     "Failed to extract file a.txt: Decompression failed for file: a.txt (Status code: 100)", true,
     withDirectoryBefore},
    {"data_cut_in_the_stream",
     [] {
         Bytes data = encodeEntryData(someText);
         data.resize(15);
         return withEntries({directoryEntry("before"), rawEntry("a.txt", "f", entryData(data))});
     },
     "Failed to extract file a.txt: Decompression failed for file: a.txt (Status code: 6)", true,
     withDirectoryBefore},
    {"parent_is_a_file",
     [] { return withEntries({directoryEntry("before"), textFile("blocker", "x"), textFile("blocker/a.txt", "A")}); },
     "Failed to extract file blocker/a.txt: ", false,
     {"Program Files", "Program Files/Vexo", "Program Files/Vexo/before", "Program Files/Vexo/blocker"}},
};

class ExtractionFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ExtractionFailure, EndsTheExtractionWithItsText)
{
    const FailureCase& c = GetParam();
    Extraction extraction;
    extraction.writePayload(c.payload());
    const std::string text = extraction.failure();
    if (c.wholeMessage)
        EXPECT_EQ(text, c.message);
    else
        EXPECT_EQ(text.substr(0, c.message.size()), c.message) << text;
    EXPECT_EQ(extraction.tree(), c.tree);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractionFailure, testing::ValuesIn(failureCases),
                         [](const auto& info) { return info.param.name; });

TEST(ExtractionFailure, SizeThatCannotBeAllocatedGivesTheAllocationErrorText)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer ends the process where operator new would throw std::bad_alloc";
#endif
    Extraction extraction;
    extraction.writeEntries({rawEntry("big.bin", "f", entryData(declaringSize(encodeEntryData(someText), 1ull << 62))),
                             textFile("after.txt", "A")});
    EXPECT_EQ(extraction.failure(), std::string("Failed to extract file big.bin: ") + std::bad_alloc().what());
    EXPECT_EQ(extraction.tree(), emptyDestination);
}

TEST(ExtractionFailure, UnreadableBundleRaisesTheStreamFailure)
{
    Extraction extraction;
    EXPECT_THROW(extraction.run(), std::ios_base::failure);
    EXPECT_EQ(extraction.reports.size(), 1u);
    EXPECT_TRUE(extraction.tree().empty());
}

TEST(ExtractionFailure, SourceThatCannotBeReadRaisesTheSameStreamFailureAsAnUnreadableFile)
{
    Extraction unreadableFile;
    std::string fileFailure;
    try {
        unreadableFile.run();
    } catch (const std::ios_base::failure& error) {
        fileFailure = error.what();
    }

    Extraction extraction;
    const Bytes payload = bundlePayload({textFile("a.txt", "A")}, "1.0");
    // Half the bundle arrives, then the disk fails.
    const ByteSource failingHalfway = [&, given = false](std::uint8_t* buffer, std::size_t size) mutable {
        if (given) throwReadFailure();
        given = true;
        const std::size_t count = std::min(size, payload.size() / 2);
        std::copy_n(payload.begin(), count, buffer);
        return count;
    };
    try {
        extractBundle(extraction.destination, failingHalfway, {});
        ADD_FAILURE() << "no exception";
    } catch (const std::ios_base::failure& error) {
        EXPECT_EQ(std::string(error.what()), fileFailure);
    }
    EXPECT_FALSE(fileFailure.empty());
    // The destination is made when the entries begin; the one entry was not
    // read whole before the failure.
    EXPECT_EQ(extraction.tree(), emptyDestination);
}

TEST(ExtractionFailure, DestinationThatCannotBeCreatedRaisesTheFilesystemError)
{
    Extraction extraction;
    extraction.writeEntries({textFile("a.txt", "A")});
    writeText(extraction.scratch / "Program Files", "a file where a folder should be");
    try {
        extraction.run();
        FAIL() << "no error";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), extraction.destination);
    }
}

TEST(ExtractionFailure, DirectoryEntryThatCannotBeCreatedRaisesTheFilesystemErrorUnwrapped)
{
    Extraction extraction;
    extraction.writeEntries({textFile("blocker", "x"), directoryEntry("blocker/sub")});
    try {
        extraction.run();
        FAIL() << "no error";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), extraction.destination / "blocker/sub");
    }
    EXPECT_EQ(extraction.reports.back().message, "Creating directory: blocker/sub");
}

TEST(ExtractionFailure, FileThatCannotBeOpenedNamesTheTargetAndCode102)
{
    Extraction extraction;
    extraction.writeEntries({directoryEntry("taken"), textFile("/taken", "A")});
    EXPECT_EQ(extraction.failure(), "Failed to extract file taken: Failed to write file: " +
                                        pathToUtf8(extraction.destination / "taken") + " (Error code: 102)");
    EXPECT_TRUE(fs::is_directory(extraction.destination / "taken"));
    EXPECT_EQ(extraction.reports.back().message, "Extracting: taken");
}

// Names that would land outside the destination are refused before anything
// of the entry is done.
struct NameCase {
    std::string testName;
    std::string entryName;
    std::string shownName;  // after the one leading "/" is dropped
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << c.testName; }

const NameCase unsafeNames[] = {
    {"parent", "../escape.txt", "../escape.txt"},
    {"parent_further_down", "a/../../escape.txt", "a/../../escape.txt"},
    {"parent_with_backslashes", "a\\..\\..\\escape.txt", "a\\..\\..\\escape.txt"},
    {"only_parent", "..", ".."},
    {"current", "./a.txt", "./a.txt"},
    {"current_inside", "a/./b.txt", "a/./b.txt"},
    {"only_current", ".", "."},
    {"rooted_after_the_slash", "//etc/escape.txt", "/etc/escape.txt"},
    {"rooted_with_backslash", "\\escape.txt", "\\escape.txt"},
    {"network_share", "\\\\server\\share\\escape.txt", "\\\\server\\share\\escape.txt"},
    {"drive", "C:/escape.txt", "C:/escape.txt"},
    {"drive_relative", "C:escape.txt", "C:escape.txt"},
    {"alternate_stream", "a.txt:hidden", "a.txt:hidden"},
    {"empty", "", ""},
    {"only_the_slash", "/", ""},
};

class UnsafeEntryName : public testing::TestWithParam<NameCase> {};

TEST_P(UnsafeEntryName, FailsAFileEntryAndWritesNothing)
{
    const NameCase& c = GetParam();
    Extraction extraction;
    extraction.writeEntries({textFile(c.entryName, "escaped"), textFile("after.txt", "A")});
    EXPECT_EQ(extraction.failure(),
              "Failed to extract file " + c.shownName + ": Invalid entry name in bundle: " + c.shownName);
    EXPECT_EQ(extraction.tree(), emptyDestination);
}

TEST_P(UnsafeEntryName, FailsADirectoryEntryAndCreatesNothing)
{
    const NameCase& c = GetParam();
    Extraction extraction;
    extraction.writeEntries({directoryEntry(c.entryName), directoryEntry("after")});
    EXPECT_EQ(extraction.failure(), "Invalid entry name in bundle: " + c.shownName);
    EXPECT_EQ(extraction.tree(), emptyDestination);
    EXPECT_EQ(extraction.reports.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsafeEntryName, testing::ValuesIn(unsafeNames),
                         [](const auto& info) { return info.param.testName; });

TEST(UnsafeEntryName, SkippedKindsAreNotChecked)
{
    Extraction extraction;
    extraction.writeEntries({rawEntry("../x", "link", "ignored"), textFile("a.txt", "A")});
    extraction.run();
    EXPECT_EQ(extraction.text("a.txt"), "A");
}

}  // namespace
