// Whole-file reads and writes of the extraction, and the codes of writes
// that fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bundle/file_bytes.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {

// The 70000 bytes take the values i * 7 modulo 256, so a read that stops early or repeats a block
// would give different bytes. The empty file checks that a length of zero comes back as an empty
// buffer and not as an error.
TEST(ReadFileBytes, ReadsTheWholeFile)
{
    TempDir dir;
    Bytes bytes(70000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    writeAll(dir / "data.bin", bytes);
    EXPECT_EQ(readFileBytes(dir / "data.bin"), bytes);
    writeAll(dir / "empty.bin", {});
    EXPECT_TRUE(readFileBytes(dir / "empty.bin").empty());
}

// A file that does not exist must throw std::ios_base::failure rather than return an empty buffer,
// so a caller can tell a missing file from an empty one.
TEST(ReadFileBytes, MissingFileRaisesTheStreamFailure)
{
    TempDir dir;
    EXPECT_THROW(readFileBytes(dir / "missing.bin"), std::ios_base::failure);
}

TEST(WriteFileBytes, CreatesOrReplacesTheFile)
{
    TempDir dir;
    const Bytes bytes = {1, 2, 3, 0, 255};
    EXPECT_EQ(writeFileBytes(dir / "new.bin", bytes), writeSucceeded);
    EXPECT_EQ(readAll(dir / "new.bin"), bytes);

    // The older content is longer than the new bytes, so the check below shows the file is cut to
    // the new length and not written over in place.
    writeText(dir / "old.bin", "an older and longer content");
    EXPECT_EQ(writeFileBytes(dir / "old.bin", bytes), writeSucceeded);
    EXPECT_EQ(readAll(dir / "old.bin"), bytes);
}

struct FailedWrite {
    std::string name;
    std::string target;  // relative to a scratch folder that holds "folder/" and "readonly.txt"
    int code;
};

// Lets gtest print a failing parameter by its case name instead of dumping its raw bytes.
std::ostream& operator<<(std::ostream& out, const FailedWrite& c) { return out << c.name; }

const FailedWrite failedWrites[] = {
    {"missing_folder", "missing/file.bin", writeOpenFailed},
    {"target_is_a_folder", "folder", writeOpenFailed},
    {"read_only_file", "readonly.txt", writeOpenFailed},
#ifndef _WIN32
    // Opens fine, and every write fails as on a full disk.
    {"full_device", "/dev/full", writeIncomplete},
#endif
};

class WriteFileBytesFailure : public testing::TestWithParam<FailedWrite> {};

TEST_P(WriteFileBytesFailure, ReturnsItsCode)
{
    TempDir dir;
    fs::create_directory(dir / "folder");
    writeText(dir / "readonly.txt", "kept");
    // Write permission is taken from owner, group and others, so the open fails even for the user
    // who owns the file.
    fs::permissions(dir / "readonly.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);

    EXPECT_EQ(writeFileBytes(dir / GetParam().target, Bytes(100000, 42)), GetParam().code);
    // Whatever the failure, the folder must still exist and the read-only file must keep its four
    // bytes.
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_EQ(readAll(dir / "readonly.txt"), Bytes({'k', 'e', 'p', 't'}));
}

// The name lambda turns each case's name into the test's suffix, so a failure shows up as, for
// example, Cases/WriteFileBytesFailure.ReturnsItsCode/full_device.
INSTANTIATE_TEST_SUITE_P(Cases, WriteFileBytesFailure, testing::ValuesIn(failedWrites),
                         [](const auto& info) { return info.param.name; });

}  // namespace
