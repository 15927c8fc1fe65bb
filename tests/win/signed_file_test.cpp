/*
 * Tests how signed files behave on Windows. The first test takes the signature trailer from a work
 * copy while another handle holds the file open, under several sharing modes. Each attempt must be
 * refused and leave the bytes alone, and the trailer comes off once that handle is closed. A
 * signed configuration under a non-ASCII name must verify, shrink to its payload and load through
 * its UTF-8 path. A missing non-ASCII file must make verifySignedFile throw a HydrogenError that
 * names the path in UTF-8.
 */
#include <windows.h>

#include <array>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/handles_win.h"
#include "common/path_text.h"
#include "signed/setup_config.h"
#include "signed/signed_file.h"
#include "signed_fixtures.h"

namespace {

// The file is wrapped in a FileHandle, so the other opener closes when its scope ends, and the
// test depends on that.
FileHandle openElsewhere(const std::filesystem::path& path, DWORD access, DWORD sharing)
{
    return FileHandle(CreateFileW(path.c_str(), access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(TakeSignatureTrailerOnWindows, RefusesAWorkCopyThatIsOpenElsewhere)
{
    struct Case {
        const char* name;
        DWORD access;
        DWORD sharing;
    };
    // The three cases run from no sharing to full sharing, by reader and by writer, so any second
    // open handle must block the take, whatever it allows.
    const Case cases[] = {
        {"reader that shares nothing", GENERIC_READ, 0},
        {"reader that shares everything", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
        {"writer that shares everything", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto workCopy = dir / "setup.dat";
        const Bytes original = signedWith(bytesOf("payload"), configurationContext);
        writeAll(workCopy, original);
        {
            // The inner block ends this handle before the second take below.
            const FileHandle other = openElsewhere(workCopy, c.access, c.sharing);
            ASSERT_TRUE(other);
            // An empty result is the refusal.
            EXPECT_TRUE(takeSignatureTrailer(workCopy).empty());
        }
        // The refused attempt must not have shortened or changed the file.
        EXPECT_EQ(readAll(workCopy), original);
        // Once the other handle is gone the same copy gives up its trailer.
        EXPECT_EQ(takeSignatureTrailer(workCopy).size(), signatureSize);
    }
}

TEST(SignedConfigurationOnWindows, WorksUnderANonAsciiName)
{
    TempDir dir;
    // Cyrillic, CJK and an accented Latin letter: none is in one ANSI code page.
    const auto workCopy = dir / pathFromUtf8("\xD0\xBA\xD0\xBE\xD0\xBD\xD1\x84\xD0\xB8\xD0\xB3-\xE8\xA8\xAD\xE5\xAE\x9A-\xC3\xA9.dat");
    // The payload is BSON, so SetupConfig can read the file once the trailer is gone.
    const Bytes payload = nlohmann::json::to_bson({{"prod", "Vexo"}});
    {
        // Written through the wide API, so the name on disk is certainly the
        // UTF-16 one and not something the runtime made of it.
        const FileHandle file(
            CreateFileW(workCopy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        const Bytes signedFile = signedWith(payload, configurationContext);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.get(), signedFile.data(), static_cast<DWORD>(signedFile.size()), &written, nullptr));
        // Comparing the count of bytes written checks that the whole signed file reached disk
        // before verification reads it.
        ASSERT_EQ(written, signedFile.size());
    }

    // The trailer comes off in place, so the file afterwards holds exactly the payload.
    ASSERT_TRUE(takeTrailerAndVerify(workCopy, configurationContext));
    EXPECT_EQ(readAll(workCopy), payload);

    SetupConfig config;
    // load takes a narrow string, so the path goes through UTF-8 and back to reach the same file.
    ASSERT_TRUE(config.load(pathToUtf8(workCopy)));
    EXPECT_EQ(config.getString("prod", ""), "Vexo");
}

TEST(SignedConfigurationOnWindows, MissingFileErrorNamesTheNonAsciiPathInUtf8)
{
    TempDir dir;
    const auto missing = dir / pathFromUtf8("\xE8\xA8\xAD\xE5\xAE\x9A.dat");
    const std::array<std::uint8_t, signatureSize> signature{};
    try {
        verifySignedFile(signature.data(), missing, configurationContext, testPublicKey().data());
        // This is reached only if verification returns instead of throwing.
        ADD_FAILURE() << "no exception";
    } catch (const HydrogenError& error) {
        // The message must carry the path as UTF-8 bytes, not as the ANSI code page's version of
        // it.
        EXPECT_EQ(std::string(error.what()), "Hydrogen error: Failed to open file: " + pathToUtf8(missing));
    }
}

}  // namespace
