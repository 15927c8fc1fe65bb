// Packing a folder as a stream, on several threads: the bytes are those the
// whole-tree writer made before (whatever the number of threads), the
// recorded places of the entries' data are right, and a file that cannot be
// read, a sink that fails or an interruption end the pack cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bundle/bundle_writer.h"
#include "bundle/entry_decoding.h"
#include "bundle/package_index.h"
#include "common/byte_source.h"
#include "common/path_text.h"
#include "in_memory_pack.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {

Bytes randomBytes(std::size_t size, unsigned seed)
{
    // With a fixed seed the bytes are the same on every run; only the low 8 bits of each 32-bit
    // output are kept.
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

Bytes textBytes(std::size_t size, unsigned seed)
{
    // The seed goes up by one per line and wraps at 97, so lines repeat and the text packs well.
    // The resize cuts the last line to the exact size.
    std::string text;
    while (text.size() < size) text += "line " + std::to_string(seed++ % 97) + " of a product's text\n";
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

// A product of a few hundred files: empty files and folders, text, random
// bytes, one file larger than a read piece, nested and non-ASCII names, and
// names and data long enough for every length width the bundle uses.
fs::path makeProduct(const TempDir& scratch)
{
    const fs::path root = scratch / "product";
    fs::create_directories(root / "empty folder");
    fs::create_directories(root / "deep/er/still/deeper");
    fs::create_directories(root / pathFromUtf8("données/ünï"));
    // The 300 files are spread over group0 to group11 by i % 12. i % 5 picks the contents: 0 is
    // empty, 1 is random, any other value is text. i % 3 == 0 gives the .bin extension. So i = 247
    // lands in group7 as file247.txt, holding 100 + 247 * 37 = 9239 bytes of text.
    for (int i = 0; i < 300; ++i) {
        const fs::path folder = root / ("group" + std::to_string(i % 12));
        fs::create_directories(folder);
        const std::string name = "file" + std::to_string(i) + (i % 3 == 0 ? ".bin" : ".txt");
        switch (i % 5) {
        case 0: writeAll(folder / name, {}); break;
        case 1: writeAll(folder / name, randomBytes(300 + i * 7, i)); break;
        default: writeAll(folder / name, textBytes(100 + i * 37, i)); break;
        }
    }
    // large.bin (300 KiB) and large.txt (1200 KiB) are the files above the 64 KiB spill limit used
    // below.
    writeAll(root / "large.bin", randomBytes(300 * 1024, 7));
    writeAll(root / "large.txt", textBytes(1200 * 1024, 3));
    writeAll(root / pathFromUtf8("données/ünï/café.txt"), textBytes(2000, 5));
    writeAll(root / ("deep/er/still/deeper/" + std::string(200, 'n') + ".txt"), textBytes(10, 1));
    writeAll(root / "deep/empty", {});
    return root;
}

// Collects every byte handed to the sink, in order, and copies out the list of packed files when
// asked.
std::vector<std::uint8_t> packWithJobs(const fs::path& folder, const PackOptions& options, unsigned jobs,
                                       std::vector<PackedFile>* packed = nullptr)
{
    std::vector<std::uint8_t> payload;
    PackSettings settings;
    settings.bundle = options;
    settings.jobs = jobs;
    const std::vector<PackedFile> files = writeFolderBundle(
        folder, listPackableFolder(folder), settings,
        [&payload](std::span<const std::uint8_t> bytes) { payload.insert(payload.end(), bytes.begin(), bytes.end()); });
    if (packed) *packed = files;
    return payload;
}

TEST(StreamingPack, WritesTheBytesOfTheWholeTreeWriterWithAnyNumberOfJobs)
{
    const TempDir scratch;
    const fs::path product = makeProduct(scratch);
    const PackOptions cases[] = {
        {"2.5", EntrySize::known},
        {"a version text longer than twenty-three bytes", EntrySize::unknown},
    };
    // Each output must equal the in-memory writer's bytes for 1, 2 and 7 jobs and for packFolder.
    // The two options cover both EntrySize modes and a short and a long version text.
    for (const PackOptions& options : cases) {
        const Bytes reference = packFolderInMemory(product, options);
        EXPECT_EQ(packWithJobs(product, options, 1), reference) << options.version << ", 1 job";
        EXPECT_EQ(packWithJobs(product, options, 2), reference) << options.version << ", 2 jobs";
        EXPECT_EQ(packWithJobs(product, options, 7), reference) << options.version << ", 7 jobs";
        EXPECT_EQ(packFolder(product, options), reference) << options.version << ", one per processor";
    }
}

Bytes fromHex(const std::string& hex)
{
    Bytes bytes;
    // Each pair of hex digits becomes one byte, so "ff" gives 255; a trailing odd digit is
    // ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The encoder's settings are part of what a package is: the bytes of a small
// folder, as mksetup wrote them before packing was streamed, pin them (the
// whole-tree writer above shares the encoder, so it cannot).
TEST(StreamingPack, WritesTheBytesMksetupAlwaysWrote)
{
    const TempDir scratch;
    const fs::path app = scratch / "app";
    fs::create_directories(app / "docs/empty");
    writeText(app / "docs/readme.txt", "hello hello hello hello\n");
    writeAll(app / "empty.txt", {});
    Bytes tool;
    // 300 bytes of i * 7 % 251; for example i = 36 gives 252 % 251 = 1.
    for (int i = 0; i < 300; ++i) tool.push_back(static_cast<std::uint8_t>(i * 7 % 251));
    writeAll(app / "tool.bin", tool);

    const Bytes expected = fromHex(
        "a26566696c657385a2616e64646f637361746164a2616e6a646f63732f656d70747961746164a36164581a5d00000100"
        "180000000000000000341949ee8de9560ac121b000616e6f646f63732f726561646d652e74787461746166a36164525d"
        "0000010000000000000000000000000000616e69656d7074792e74787461746166a361645901005d000001002c010000"
        "000000000000020f570268c678ced80f90e6ebb6dd1f7062b0212714f9b1958a5860217a2cace77798df4586b188dff8"
        "f7052dd535f17afa80adbbe5d1b2bac38aaae411317be16bce4effa1382bb99b2ac67070a5632c9ff0100ebe8d03d60c"
        "be64bbafc84504539731b9b5acedec163b7930bc22c654cfe95e3049059dcb5dbf0b2472499b7a8188934d9f69433f0f"
        "e5d535fa9631b362d62d487ae32820b916ac4687d07ea5e6405c4bc8eae4e6e92e13a3152a6c471c365857f60397c804"
        "653ced87bba35ee5cb2900631fa57181f7b3e3ae272c298de2cdcc2b42eb7bc7ff3a1ad0a893e5d7c2f4e72ed04cc98a"
        "90e033a6122000616e68746f6f6c2e62696e617461666776657273696f6e63332e31");
    // This is packed on two jobs and must match the fixed bytes exactly.
    EXPECT_EQ(packWithJobs(app, {"3.1", EntrySize::known}, 2), expected);
}

TEST(StreamingPack, EmptyFolderGivesTheWholeTreeWritersBundle)
{
    const TempDir scratch;
    fs::create_directories(scratch / "nothing");
    EXPECT_EQ(packWithJobs(scratch / "nothing", {}, 2), packFolderInMemory(scratch / "nothing", {}));
}

TEST(StreamingPack, RecordsWhereEachFilesDataLies)
{
    const TempDir scratch;
    const fs::path product = makeProduct(scratch);
    std::vector<PackedFile> packed;
    const Bytes payload = packWithJobs(product, {}, 2, &packed);
    const FolderContents contents = listPackableFolder(product);
    ASSERT_EQ(packed.size(), contents.files.size());
    // Packed files follow the listing's order. The bounds assert comes before subspan, so a bad
    // offset fails the test instead of reading past the payload.
    for (std::size_t i = 0; i < packed.size(); ++i) {
        const PackedFile& file = packed[i];
        EXPECT_EQ(file.name, contents.files[i]);
        ASSERT_LE(file.dataOffset + file.dataSize, payload.size()) << file.name;
        const DecodedEntry decoded =
            decodeEntryData(std::span(payload).subspan(file.dataOffset, file.dataSize));
        EXPECT_EQ(decoded.status, 0) << file.name;
        EXPECT_EQ(decoded.bytes, readAll(product / pathFromUtf8(file.name))) << file.name;
    }
}

// The index the pack makes of what it read and wrote is the one a reader
// makes by decoding the finished package: same entries, sizes, places and
// digests.
TEST(StreamingPack, IndexOfThePackIsTheIndexOfThePackage)
{
    const TempDir scratch;
    const fs::path product = makeProduct(scratch);
    Signature signature{};
    // Any fixed fill will do, since both indexes get the same signature.
    signature.fill(0x5a);
    for (const EntrySize size : {EntrySize::known, EntrySize::unknown}) {
        std::vector<PackedFile> packed;
        const Bytes payload = packWithJobs(product, {"1.0", size}, 2, &packed);
        // The length counts the trailer, which the payload does not hold.
        const std::uint64_t packageLength = payload.size() + signatureSize;
        const PackageIndex made = indexOfPackedFolder(listPackableFolder(product), packed, packageLength, signature);
        const PackageIndex decoded = indexPackage(memorySource(payload), packageLength, signature);
        ASSERT_EQ(made.entries.size(), decoded.entries.size());
        // Comparing entry by entry first names the entry that differs; the whole comparison then
        // covers the remaining fields.
        for (std::size_t i = 0; i < made.entries.size(); ++i)
            EXPECT_EQ(made.entries[i], decoded.entries[i]) << decoded.entries[i].name;
        EXPECT_EQ(made, decoded);
    }
}

// A sink that takes so many bytes, then fails as a full disk would.
BundleSink sinkFullAfter(std::uint64_t room)
{
    // Bytes add up over calls, and only the call that pushes the total past room throws. With room
    // 100000, calls of 60000 then 50000 bytes fail on the second, at 110000.
    return [room, written = std::uint64_t{0}](std::span<const std::uint8_t> bytes) mutable {
        written += bytes.size();
        if (written > room) throw std::runtime_error("disk full");
    };
}

// A missing folder counts as not empty, so the checks below also need the spill folder to still
// exist.
bool isEmptyFolder(const fs::path& folder) { return fs::is_directory(folder) && fs::is_empty(folder); }

// Entries larger than the limit wait in files of the spill folder instead of
// memory: the bundle is the same, the files are there while needed and gone
// once written, or once the pack failed.
TEST(StreamingPack, LargeEntriesWaitInTheSpillFolderWithTheSameBytes)
{
    const TempDir scratch;
    const fs::path product = makeProduct(scratch);
    const fs::path spill = scratch / "spill";
    fs::create_directories(spill);
    const FolderContents contents = listPackableFolder(product);
    const Bytes reference = packFolderInMemory(product, {});
    for (const unsigned jobs : {1u, 2u}) {
        PackSettings settings;
        settings.jobs = jobs;
        settings.spillFolder = spill;
        settings.spillLimit = 64 * 1024;  // large.bin and large.txt's data are larger
        Bytes payload;
        bool spilled = false;
        writeFolderBundle(product, contents, settings, [&](std::span<const std::uint8_t> bytes) {
            // Sampled at each sink call, so a spill file has to exist while packing is under way,
            // not only at some moment between calls.
            spilled = spilled || !fs::is_empty(spill);
            payload.insert(payload.end(), bytes.begin(), bytes.end());
        });
        EXPECT_EQ(payload, reference) << jobs << " jobs";
        EXPECT_TRUE(spilled) << jobs << " jobs";
        EXPECT_TRUE(isEmptyFolder(spill)) << jobs << " jobs";
    }

    PackSettings settings;
    settings.jobs = 2;
    settings.spillFolder = spill;
    // At 1024 bytes far more entries spill. The sink fails after 100000 bytes, and the spill
    // folder must still end up empty.
    settings.spillLimit = 1024;
    EXPECT_THROW(writeFolderBundle(product, contents, settings, sinkFullAfter(100000)), std::runtime_error);
    EXPECT_TRUE(isEmptyFolder(spill));
}

TEST(StreamingPack, NamesTheSpillFileThatCannotBeWritten)
{
    const TempDir scratch;
    const fs::path product = makeProduct(scratch);
    PackSettings settings;
    settings.jobs = 2;
    settings.spillFolder = scratch / "missing";
    settings.spillLimit = 64 * 1024;
    try {
        writeFolderBundle(product, listPackableFolder(product), settings, [](std::span<const std::uint8_t>) {});
        FAIL() << "a spill file was written into a missing folder";
    } catch (const std::runtime_error& error) {
        // A substring match, since the message may carry more text than the file's path under the
        // spill folder.
        EXPECT_NE(std::string(error.what()).find("cannot write " + pathToUtf8(settings.spillFolder / "entry")),
                  std::string::npos)
            << error.what();
    }
}

TEST(StreamingPack, NamesAFileThatCannotBeRead)
{
    const TempDir scratch;
    const fs::path product = makeProduct(scratch);
    const FolderContents contents = listPackableFolder(product);
    // The listing was taken before the removal, so the file is still among the contents to pack.
    fs::remove(product / "group7/file247.txt");  // gone between the walk and its turn
    PackSettings settings;
    settings.jobs = 2;
    try {
        writeFolderBundle(product, contents, settings, [](std::span<const std::uint8_t>) {});
        FAIL() << "a missing file was packed";
    } catch (const std::runtime_error& error) {
        // The exact text: the name relative to the product with forward slashes, then ": cannot be
        // read".
        EXPECT_EQ(std::string(error.what()), "group7/file247.txt: cannot be read");
    }
}

TEST(StreamingPack, StopsWhenTheSinkFailsOrThePackIsInterrupted)
{
    const TempDir scratch;
    const fs::path product = makeProduct(scratch);
    const FolderContents contents = listPackableFolder(product);
    PackSettings settings;
    settings.jobs = 2;

    // The sink fails after 100000 bytes with the default settings, with no spill folder.
    EXPECT_THROW(writeFolderBundle(product, contents, settings, sinkFullAfter(100000)), std::runtime_error);

    PackCounters counters;
    settings.counters = &counters;
    // The predicate reads the same counters the pack updates. Ending at exactly 50 means no file
    // is written after the interruption is seen.
    settings.interrupted = [&counters] { return counters.filesWritten >= 50; };
    EXPECT_THROW(writeFolderBundle(product, contents, settings, [](std::span<const std::uint8_t>) {}), PackInterrupted);
    EXPECT_EQ(counters.filesWritten, 50u);
}

TEST(StreamingPack, CountsTheFilesAndBytesDone)
{
    const TempDir scratch;
    const fs::path product = makeProduct(scratch);
    const FolderContents contents = listPackableFolder(product);
    PackCounters counters;
    PackSettings settings;
    settings.jobs = 2;
    settings.counters = &counters;
    writeFolderBundle(product, contents, settings, [](std::span<const std::uint8_t>) {});
    EXPECT_EQ(counters.filesWritten, contents.files.size());
    // The total is compared with the listing's fileBytes, not with the number of bytes the sink
    // received.
    EXPECT_EQ(counters.bytesCompressed, contents.fileBytes);
}

}  // namespace
