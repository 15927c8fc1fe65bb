// Streaming extraction on one and on several threads, held to the
// whole-bundle extraction it replaced (tests/support/serial_extraction.h):
// the same failure text, and wherever that one got as far as the entries,
// the same files and the same progress reports. Also: read failures, the
// bounded read-ahead, and the caller's final report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/extraction_job.h"
#include "bundle/bundle_writer.h"
#include "bundle/entry_decoding.h"
#include "bundle/extract_bundle.h"
#include "serial_extraction.h"
#include "signed_fixtures.h"
#include "test_paths.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Report {
    float fraction;
    std::string message;
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& report)
{
    return out << report.fraction << " " << report.message;
}

// Every folder and file below `folder`, files with their contents.
std::map<std::string, std::string> treeOf(const fs::path& folder)
{
    std::map<std::string, std::string> tree;
    if (!fs::exists(folder)) return tree;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::string name = item.path().lexically_relative(folder).generic_string();
        if (item.is_directory()) {
            tree[name] = "<folder>";
        } else {
            const Bytes bytes = readAll(item.path());
            tree[name] = std::string(bytes.begin(), bytes.end());
        }
    }
    return tree;
}

struct Outcome {
    std::string failure;
    std::vector<Report> reports;
    std::map<std::string, std::string> tree;
};

// Failure texts name the destination: every extraction of a test goes to
// the same place, emptied before each.
struct Destination {
    TempDir scratch;
    fs::path path = scratch / "out";
    const fs::path& fresh()
    {
        fs::remove_all(path);
        return path;
    }
};

Outcome streamed(const Bytes& payload, ExtractionOptions options, Destination& destination)
{
    Outcome outcome;
    try {
        extractBundle(destination.fresh(), memorySource(payload),
                          [&](float fraction, const std::string& message) {
                              outcome.reports.push_back({fraction, message});
                          },
                          std::move(options));
    } catch (const std::exception& error) {
        outcome.failure = error.what();
    }
    outcome.tree = treeOf(destination.path);
    return outcome;
}

struct Expected {
    Outcome outcome;
    bool failedEarly;
};

Outcome streamed(const Bytes& payload, unsigned threads, Destination& destination)
{
    return streamed(payload, ExtractionOptions{threads}, destination);
}

Expected serially(const Bytes& payload, Destination& destination)
{
    Expected expected;
    const SerialOutcome serial =
        extractSerially(destination.fresh(), payload, [&](float fraction, const std::string& message) {
            expected.outcome.reports.push_back({fraction, message});
        });
    expected.outcome.failure = serial.failure;
    expected.failedEarly = serial.failedEarly;
    expected.outcome.tree = treeOf(destination.path);
    return expected;
}

Outcome streamed(const Bytes& payload, unsigned threads)
{
    Destination destination;
    return streamed(payload, threads, destination);
}


void expectMonotonic(const std::vector<Report>& reports)
{
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_LE(reports[i - 1].fraction, reports[i].fraction) << reports[i].message;
    for (const Report& report : reports) EXPECT_LT(report.fraction, 1.0f) << report.message;
}

const unsigned threadCounts[] = {1, 2, 4};

// Streaming gives what the whole-bundle extraction gave: the same failure
// text; and unless that one failed before any entry, the same tree and the
// same reports. Where it failed before any entry (an error in the bytes or
// the format of the bundle), streaming has already written the entries read
// whole before the error, with any number of threads alike.
void expectAsSerial(const Bytes& payload, const std::string& label)
{
    Destination destination;
    const Expected expected = serially(payload, destination);
    const Outcome oneThread = streamed(payload, 1, destination);
    for (const unsigned threads : threadCounts) {
        const Outcome outcome = streamed(payload, threads, destination);
        EXPECT_EQ(outcome.failure, expected.outcome.failure) << label << ", threads " << threads;
        expectMonotonic(outcome.reports);
        const Outcome& reference = expected.failedEarly ? oneThread : expected.outcome;
        EXPECT_EQ(outcome.tree, reference.tree) << label << ", threads " << threads;
        EXPECT_EQ(outcome.reports, reference.reports) << label << ", threads " << threads;
    }
}

json textFile(const std::string& name, const std::string& text) { return fileEntry(name, bytesOf(text)); }

json rawFile(const std::string& name, const Bytes& data) { return {{"n", name}, {"t", "f"}, {"d", json::binary(data)}}; }

// Text that LZMA packs well, long enough to take a while to decode.
Bytes longText(std::size_t size, char seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>('a' + (i * 7 + i / 97 + seed) % 26);
    return bytes;
}

Bytes corrupt(Bytes data)
{
    data[entryHeaderSize] = 1;  // the range coder's first byte must be 0
    return data;
}

// A known size larger than the stream holds, without end marker: the
// whole stream decodes before the decoder finds the input short.
Bytes shortOfItsSize(const Bytes& contents)
{
    Bytes data = encodeEntryData(contents);
    const std::uint64_t size = contents.size() + 1;
    for (std::size_t i = 0; i < 8; ++i) data[5 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return data;
}

Bytes bundleOf(const json& entries) { return bundlePayload(entries, "1.0"); }

// The same bundle with "files" as an array of indefinite length.
Bytes withIndefiniteFiles(const json& entries)
{
    Bytes payload = json::to_cbor(json{{"files", entries}, {"version", "1.0"}});
    const std::string filesKey = "\x65" "files";
    const auto header = std::search(payload.begin(), payload.end(), filesKey.begin(), filesKey.end()) + 6;
    const std::size_t count = entries.size();
    const std::size_t headerSize = count < 24 ? 1 : count < 256 ? 2 : 3;
    payload.erase(header, header + static_cast<std::ptrdiff_t>(headerSize));
    payload.insert(header, 0x9F);
    const std::string versionKey = "\x67" "version";
    const auto version = std::find_end(payload.begin(), payload.end(), versionKey.begin(), versionKey.end());
    payload.insert(version, 0xFF);
    return payload;
}

json sampleEntries()
{
    return {directoryEntry("docs"),
            directoryEntry("bin/plugins"),
            textFile("docs/readme.txt", "read me"),
            fileEntry("bin/tool.exe", longText(300000, 1)),
            fileEntry("bin/plugins/unknown.dll", longText(5000, 2), EntrySize::unknown),
            textFile("/rooted.txt", "rooted"),
            fileEntry("empty.txt", Bytes{}),
            {{"n", "link"}, {"t", "x"}},
            textFile("docs/readme.txt", "replaced by a later entry")};
}

struct BundleCase {
    std::string name;
    std::function<Bytes()> payload;
};

std::ostream& operator<<(std::ostream& out, const BundleCase& c) { return out << c.name; }

json withBadEntryAt(std::size_t position, const json& bad)
{
    json entries = json::array();
    for (std::size_t i = 0; i < 6; ++i) entries.push_back(fileEntry("f" + std::to_string(i), longText(20000, char(i))));
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(position), bad);
    return entries;
}

const BundleCase bundleCases[] = {
    {"good", [] { return bundleOf(sampleEntries()); }},
    {"good_indefinite_files", [] { return withIndefiniteFiles(sampleEntries()); }},
    {"empty_files", [] { return bundleOf(json::array()); }},
    {"corrupt_first", [] { return bundleOf(withBadEntryAt(0, rawFile("bad", corrupt(encodeEntryData(bytesOf("x")))))); }},
    {"corrupt_third", [] { return bundleOf(withBadEntryAt(3, rawFile("bad", corrupt(encodeEntryData(bytesOf("x")))))); }},
    {"corrupt_last", [] { return bundleOf(withBadEntryAt(6, rawFile("bad", corrupt(encodeEntryData(bytesOf("x")))))); }},
    {"corrupt_in_indefinite_files",
     [] { return withIndefiniteFiles(withBadEntryAt(2, rawFile("bad", corrupt(encodeEntryData(bytesOf("x")))))); }},
    // The first entry fails only at the end of a long decode; the second
    // fails at once; the first one's failure is the one reported.
    {"slow_failure_before_a_fast_one",
     [] {
         return bundleOf({rawFile("slow", shortOfItsSize(longText(3000000, 3))),
                          rawFile("fast", corrupt(encodeEntryData(bytesOf("x")))), textFile("after", "A")});
     }},
    {"good_entries_then_a_late_failure",
     [] {
         json entries = withBadEntryAt(5, rawFile("late", shortOfItsSize(longText(1000, 4))));
         entries.push_back(textFile("after", "A"));
         return bundleOf(entries);
     }},
    {"entry_not_a_map", [] { return bundleOf(withBadEntryAt(2, json::array({1, 2}))); }},
    {"entry_a_byte_string", [] { return bundleOf(withBadEntryAt(2, json::binary({1, 2}))); }},
    {"name_a_map", [] { return bundleOf(withBadEntryAt(1, {{"n", {{"x", 1}}}, {"t", "f"}})); }},
    {"kind_a_number", [] { return bundleOf(withBadEntryAt(4, {{"n", "a"}, {"t", 2.5}})); }},
    {"name_missing", [] { return bundleOf(withBadEntryAt(3, {{"t", "d"}})); }},
    {"data_not_bytes", [] { return bundleOf(withBadEntryAt(3, {{"n", "a"}, {"t", "f"}, {"d", "text"}})); }},
    {"unsafe_file_name", [] { return bundleOf(withBadEntryAt(2, textFile("../escape", "x"))); }},
    {"unsafe_directory_name", [] { return bundleOf(withBadEntryAt(2, directoryEntry("a/../../b"))); }},
    {"file_under_a_file",
     [] { return bundleOf({textFile("blocker", "x"), textFile("blocker/a.txt", "A"), textFile("after", "A")}); }},
    {"directory_over_a_file",
     [] { return bundleOf({textFile("taken", "x"), directoryEntry("taken"), textFile("after", "A")}); }},
    {"file_over_a_directory",
     [] { return bundleOf({directoryEntry("taken"), textFile("taken", "x"), textFile("after", "A")}); }},
    {"version_missing_after_the_entries",
     [] { return json::to_cbor(json{{"files", sampleEntries()}, {"x", 1}}); }},
    {"files_not_an_array", [] { return json::to_cbor(json{{"files", {{"n", "a"}}}, {"version", "1"}}); }},
    {"files_twice",
     [] {
         // Two "files" keys: the map a JSON writer makes cannot hold them,
         // so the second array is spliced in by hand.
         Bytes payload = bundleOf({textFile("first", "1")});
         const Bytes second = json::to_cbor(json{{"files", {textFile("second", "2")}}});
         payload[0] = 0xA3;
         payload.insert(payload.end(), second.begin() + 1, second.end());
         return payload;
     }},
    {"top_level_array", [] { return json::to_cbor(json::array({json{{"files", json::array()}, {"version", 1}}})); }},
    {"too_deep_after_the_entries",
     [] {
         json deep = json::array();
         for (int i = 0; i < 80; ++i) deep = json::array({deep});
         return json::to_cbor(json{{"files", sampleEntries()}, {"version", deep}});
     }},
    {"tag_after_the_entries",
     [] {
         Bytes payload = bundleOf(sampleEntries());
         const Bytes tagged = json::to_cbor(json{{"version", json::binary({1}, 7)}});
         // Replace the plain "version" value by a tagged one.
         const std::string versionKey = "\x67" "version";
         const auto version = std::find_end(payload.begin(), payload.end(), versionKey.begin(), versionKey.end());
         payload.erase(version, payload.end());
         payload.insert(payload.end(), tagged.begin() + 1, tagged.end());
         return payload;
     }},
    {"byte_after_the_bundle",
     [] {
         Bytes payload = bundleOf(sampleEntries());
         payload.push_back(0);
         return payload;
     }},
    {"excessive_array_length",
     [] {
         Bytes payload = bundleOf(json::array());
         const std::string filesKey = "\x65" "files";
         const auto header = std::search(payload.begin(), payload.end(), filesKey.begin(), filesKey.end()) + 6;
         *header = 0x9B;  // an array of 2^64 - 1 elements
         payload.insert(header + 1, 8, 0xFF);
         return payload;
     }},
};

class StreamingExtraction : public testing::TestWithParam<BundleCase> {};

TEST_P(StreamingExtraction, GivesWhatTheWholeBundleExtractionGave)
{
    expectAsSerial(GetParam().payload(), GetParam().name);
}

// With the bundle read through first, what is refused for its bytes or its
// layout creates nothing: everything is as the whole-bundle extraction had
// it, in every case, the reports included.
TEST_P(StreamingExtraction, CheckedFirstGivesExactlyWhatTheWholeBundleExtractionGave)
{
    const Bytes payload = GetParam().payload();
    Destination destination;
    const Expected expected = serially(payload, destination);
    for (const unsigned threads : threadCounts) {
        const Outcome outcome = streamed(payload, ExtractionOptions{.threads = threads, .checkedFirst = memorySource(payload)}, destination);
        EXPECT_EQ(outcome.failure, expected.outcome.failure) << "threads " << threads;
        EXPECT_EQ(outcome.tree, expected.outcome.tree) << "threads " << threads;
        EXPECT_EQ(outcome.reports, expected.outcome.reports) << "threads " << threads;
        if (expected.failedEarly) {
            EXPECT_FALSE(fs::exists(destination.path)) << "threads " << threads;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, StreamingExtraction, testing::ValuesIn(bundleCases),
                         [](const auto& info) { return info.param.name; });

Bytes casePayload(const std::string& name)
{
    for (const BundleCase& c : bundleCases)
        if (c.name == name) return c.payload();
    throw std::logic_error("no case " + name);
}

// The table above proves agreement; these pin what is agreed on.
TEST(StreamingExtraction, TheFirstFailingEntryInBundleOrderIsReported)
{
    EXPECT_EQ(streamed(casePayload("slow_failure_before_a_fast_one"), 2).failure,
              "Failed to extract file slow: Decompression failed for file: slow (Status code: 6)");
    EXPECT_EQ(streamed(casePayload("corrupt_third"), 4).failure,
              "Failed to extract file bad: Decompression failed for file: bad (Status code: 1)");
}

// Whole-bundle extraction kept the last of two "files" arrays; a reader that
// has already written the first cannot, and refuses the bundle instead.
TEST(StreamingExtraction, BundleNamingFilesTwiceIsRefused)
{
    for (const unsigned threads : threadCounts)
        EXPECT_EQ(streamed(casePayload("files_twice"), threads).failure, "Invalid bundle file format");
}

// A bundle cut anywhere fails with the whole-bundle extraction's text: a
// parse error at the point where the bytes run out; the entries before the
// cut are written, whatever the number of threads.
TEST(StreamingExtraction, CutAnywhereFailsWithTheSameText)
{
    // Every byte of the top-level map and the first entries and every byte
    // of the end, with a stride through the file data between; the bundle
    // with "files" of indefinite length differs only at its array's start
    // and end, so fewer of its bytes are tried.
    const auto cutsOf = [](std::size_t size, std::size_t step) {
        std::vector<std::size_t> cuts;
        for (std::size_t cut = 0; cut < 96; cut += step) cuts.push_back(cut);
        for (std::size_t cut = 96; cut < size - 32; cut += 1999) cuts.push_back(cut);
        for (std::size_t cut = size - 32; cut < size; cut += step) cuts.push_back(cut);
        return cuts;
    };
    const Bytes definite = bundleOf(sampleEntries());
    const Bytes indefinite = withIndefiniteFiles(sampleEntries());
    Destination destination;
    for (const auto& [whole, step] : {std::pair{&definite, 1}, std::pair{&indefinite, 5}}) {
        for (const std::size_t cut : cutsOf(whole->size(), step)) {
            const Bytes payload(whole->begin(), whole->begin() + static_cast<std::ptrdiff_t>(cut));
            const std::string expected = serially(payload, destination).outcome.failure;
            ASSERT_EQ(expected.rfind("[json.exception.parse_error.110]", 0), 0u) << expected;
            const Outcome oneThread = streamed(payload, 1, destination);
            const Outcome twoThreads = streamed(payload, 2, destination);
            ASSERT_EQ(oneThread.failure, expected) << "cut at " << cut << " of " << whole->size();
            ASSERT_EQ(twoThreads.failure, expected) << "cut at " << cut << " of " << whole->size();
            ASSERT_EQ(twoThreads.tree, oneThread.tree) << "cut at " << cut << " of " << whole->size();
        }
    }
}

// A source that fails after `limit` bytes.
ByteSource failingAfter(const Bytes& payload, std::size_t limit)
{
    return [&payload, limit, offset = std::size_t{0}](std::uint8_t* buffer, std::size_t size) mutable -> std::size_t {
        if (offset >= limit) throw std::runtime_error("the disk went away");
        const std::size_t count = std::min({size, limit - offset, payload.size() - offset});
        std::memcpy(buffer, payload.data() + offset, count);
        offset += count;
        return count;
    };
}

std::string failureReading(const ByteSource& source, unsigned threads)
{
    TempDir scratch;
    try {
        extractBundle(scratch / "out", source, {}, ExtractionOptions{threads});
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Reading everything before parsing, the whole-bundle extraction met a read
// failure before any other: so does streaming, even where an error in the
// bytes or an entry comes first.
TEST(StreamingExtraction, ReadFailureOutranksEveryOtherError)
{
    const Bytes tagged = [] {
        Bytes payload = bundleOf(sampleEntries());
        payload.insert(payload.begin() + 1, 0xC0);  // a tag before the first key
        return payload;
    }();
    const Bytes badEntry = bundleOf(withBadEntryAt(0, rawFile("bad", corrupt(encodeEntryData(bytesOf("x"))))));
    const Bytes good = bundleOf(sampleEntries());
    for (const Bytes* payload : {&tagged, &badEntry, &good}) {
        for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, payload->size() / 2, payload->size() - 1}) {
            for (const unsigned threads : {1u, 2u})
                EXPECT_EQ(failureReading(failingAfter(*payload, limit), threads), "the disk went away")
                    << "after " << limit << " bytes, threads " << threads;
        }
    }
}

TEST(StreamingExtraction, UnreadableFileReportsOnlyTheFirstStep)
{
    TempDir scratch;
    std::vector<Report> reports;
    EXPECT_THROW(extractBundle(scratch / "out", scratch / "missing.pak",
                               [&](float fraction, const std::string& message) { reports.push_back({fraction, message}); }),
                 std::ios_base::failure);
    EXPECT_EQ(reports, (std::vector<Report>{{0.0f, "Reading bundle file..."}}));
    EXPECT_FALSE(fs::exists(scratch / "out"));
}

// Random bytes: LZMA cannot shrink them, so each entry's data is as large as
// its file.
Bytes randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// While entry k is reported, the reader has not read past the entry that
// follows the ones in flight: one per decoding thread, or with several
// threads as many as fit in one largest entry (compressed and decoded) per
// thread and the read-ahead; and one more.
TEST(StreamingExtraction, ReadsAheadOnlyAsFarAsTheEntriesInFlight)
{
    constexpr std::size_t entries = 12;
    constexpr std::size_t entrySize = 300 * 1024;
    constexpr std::size_t readSize = 256 * 1024;
    // What extraction counts for an entry's record, beside its bytes.
    constexpr std::size_t record = 512;
    json list = json::array();
    std::vector<Bytes> data;
    for (std::size_t i = 0; i < entries; ++i) {
        data.push_back(encodeEntryData(randomBytes(entrySize, static_cast<unsigned>(i))));
        list.push_back(rawFile("f" + std::to_string(i), data.back()));
    }
    const Bytes payload = bundleOf(list);
    std::vector<std::size_t> entryEnds;
    std::size_t smallest = SIZE_MAX;
    std::size_t largest = 0;
    for (const Bytes& entryData : data) {
        entryEnds.push_back(static_cast<std::size_t>(
            std::search(payload.begin(), payload.end(), entryData.begin(), entryData.end()) - payload.begin() +
            static_cast<std::ptrdiff_t>(entryData.size())));
        smallest = std::min(smallest, record + entryData.size() + entrySize);
        largest = std::max(largest, record + entryData.size() + entrySize);
    }

    for (const std::size_t readAhead : {std::size_t{0}, std::size_t{1500 * 1024}}) {
        for (const unsigned threads : {1u, 2u, 3u}) {
            const std::size_t inFlight =
                threads == 1 ? 1 : std::max<std::size_t>(threads, (threads * largest + readAhead) / smallest);
            TempDir scratch;
            std::size_t consumed = 0;
            const ByteSource counting = [&](std::uint8_t* buffer, std::size_t size) {
                const std::size_t count = std::min(size, payload.size() - consumed);
                std::memcpy(buffer, payload.data() + consumed, count);
                consumed += count;
                return count;
            };
            std::size_t reported = 0;
            extractBundle(scratch / "out", counting,
                          [&](float, const std::string& message) {
                              if (message.rfind("Extracting: ", 0) != 0) return;
                              const std::size_t last = std::min(entries - 1, reported + inFlight);
                              EXPECT_LE(consumed, entryEnds[last] + readSize)
                                  << message << " with " << threads << " threads, read-ahead " << readAhead;
                              ++reported;
                          },
                          ExtractionOptions{.threads = threads, .readAheadBytes = readAhead});
            EXPECT_EQ(reported, entries);
            EXPECT_EQ(fs::file_size(scratch / "out" / "f11"), entrySize);
        }
    }
}

// Through the install flow's worker: reports in bundle order, rising, and
// the caller's (1.0, "Complete") last.
TEST(StreamingExtraction, ReportsRiseAndEndWithTheCallersComplete)
{
    TempDir scratch;
    json list = json::array();
    for (int i = 0; i < 40; ++i) list.push_back(fileEntry("f" + std::to_string(i), longText(1000 + 3000 * (i % 7), char(i))));
    writeAll(scratch / "setup.pak", bundleOf(list));
    ExtractionJob job;
    job.destination = scratch / "out";
    job.bundle = fileSource(scratch / "setup.pak");
    std::vector<Report> reports;
    job.progress = [&](float fraction, const std::string& message) { reports.push_back({fraction, message}); };
    runExtractionJob(job);

    ASSERT_TRUE(job.done) << job.errorMessage;
    ASSERT_EQ(reports.size(), 3u + 40u + 1u);
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].fraction, reports[i].fraction);
    EXPECT_EQ(reports[3].fraction, 0.1f);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(reports[3 + i].message, "Extracting: f" + std::to_string(i));
    EXPECT_EQ(reports.back(), (Report{1.0f, "Complete"}));
}

}  // namespace
