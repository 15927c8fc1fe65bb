// Extraction on Windows: read-only targets and names outside ASCII, checked
// through the wide Win32 calls that the rest of the system uses.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bundle/bundle_writer.h"
#include "bundle/extract_bundle.h"
#include "bundle/file_bytes.h"
#include "common/path_text.h"
#include "signed_fixtures.h"
#include "test_paths.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Runs extractBundle with empty options and returns the message of any std::exception it throws,
// or an empty string when extraction succeeds, so a test can compare the whole message with
// EXPECT_EQ.
std::string failureOf(const fs::path& destination, const fs::path& bundle)
{
    try {
        extractBundle(destination, bundle, {});
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Clears the read-only attribute again so that the scratch folder can go.
class ReadOnlyFile {
public:
    // EXPECT_TRUE records a failed SetFileAttributesW as a test failure without stopping the test.
    explicit ReadOnlyFile(fs::path path) : path_(std::move(path))
    {
        EXPECT_TRUE(SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    ~ReadOnlyFile() { SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL); }
    // Copying is deleted so that exactly one object resets the attribute of its path.
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

private:
    fs::path path_;
};

TEST(ExtractBundleOnWindows, ReadOnlyTargetFailsWithCode102AndStaysAsItWas)
{
    // The second name takes the failing write through pathFromUtf8 and pathToUtf8 with text
    // outside ASCII, under the same checks as the plain name.
    for (const std::string name : {"readonly.txt", "Résumé ✓.txt"}) {
        TempDir scratch;
        const fs::path destination = scratch / "Vexo";
        const fs::path target = destination / pathFromUtf8(name);
        fs::create_directories(destination);
        writeText(target, "the installed version");
        // Declared after scratch, readOnly is destroyed first at the end of each pass, so the
        // attribute is cleared before the scratch folder is removed.
        const ReadOnlyFile readOnly(target);
        writeAll(scratch / "setup.pak",
                 bundlePayload({fileEntry(name, bytesOf("the new version")), fileEntry("after.txt", bytesOf("A"))},
                               "1"));

        EXPECT_EQ(failureOf(destination, scratch / "setup.pak"),
                  "Failed to extract file " + name + ": Failed to write file: " + pathToUtf8(target) +
                      " (Error code: 102)");
        EXPECT_EQ(readAll(target), bytesOf("the installed version")) << name;
        // The read-only flag must still be set, so extraction did not clear the attribute to force
        // its write.
        EXPECT_NE(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << name;
        // after.txt comes after the failing entry in the bundle, so its absence shows that
        // extraction stops at the first failure.
        EXPECT_FALSE(fs::exists(destination / "after.txt")) << name;
    }
}

TEST(ExtractBundleOnWindows, NonAsciiNamesAreWrittenAsTheirUtf16Names)
{
    TempDir scratch;
    const fs::path destination = scratch / L"Prögram ✓";
    writeAll(scratch / "setup.pak",
             bundlePayload({directoryEntry("Ωmega"), fileEntry("Ünïcödé ✓/naïve.txt", bytesOf("naive")),
                            fileEntry("/日本語.txt", bytesOf("nihongo"), EntrySize::unknown)},
                           "1"));
    extractBundle(destination, scratch / "setup.pak", {});

    const std::wstring root = destination.wstring();
    // Comparing with FILE_ATTRIBUTE_DIRECTORY exactly requires a directory with no other attribute
    // bits set.
    EXPECT_EQ(GetFileAttributesW((root + L"\\\u03A9mega").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // No directory entry names this file's parent, so extraction has to create it from the file's
    // path.
    EXPECT_EQ(readAll(root + L"\\\u00DCn\u00EFc\u00F6d\u00E9 \u2713\\na\u00EFve.txt"), bytesOf("naive"));
    EXPECT_EQ(readAll(root + L"\\\u65E5\u672C\u8A9E.txt"), bytesOf("nihongo"));
}

}  // namespace
