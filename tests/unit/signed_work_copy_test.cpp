/*
 * Tests checkSignedWorkCopy, which verifies a work copy in place. On success the file is cut down
 * to its payload and the caller's signature buffer receives the 64-byte trailer. Every failure is
 * just false, and a copy that cannot be opened also zeroes the buffer.
 */
#include "app/signed_work_copy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "signed_fixtures.h"
#include "test_paths.h"

namespace {

bool allZero(const Signature& signature)
{
    return std::all_of(signature.begin(), signature.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(CheckSignedWorkCopy, VerifiedCopyKeepsOnlyItsPayloadAndGivesUpItsSignature)
{
    TempDir dir;
    const Bytes payload = bytesOf("the configuration");
    const Bytes file = signedWith(payload, configurationContext);
    writeAll(dir / "setup.dat", file);

    Signature signature{};
    EXPECT_TRUE(checkSignedWorkCopy(dir / "setup.dat", configurationContext, signature));
    EXPECT_EQ(readAll(dir / "setup.dat"), payload);
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), file.end() - signatureSize));
}

TEST(CheckSignedWorkCopy, EveryFailureIsAPlainNo)
{
    const Bytes good = signedWith(bytesOf("the configuration"), configurationContext);
    struct Case {
        const char* name;
        Bytes file;
        const char* context;
    };
    Bytes changed = good;
    changed[3] ^= 0x20;
    // A single flipped bit, a wrong context and files too short to hold a signature all give false
    // without throwing.
    const Case cases[] = {
        {"payload changed", changed, configurationContext},
        {"wrong context", good, packageContext},
        {"shorter than a signature", Bytes(good.begin(), good.begin() + 63), configurationContext},
        {"empty", {}, configurationContext},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeAll(dir / "setup.dat", c.file);
        Signature signature{};
        EXPECT_FALSE(checkSignedWorkCopy(dir / "setup.dat", c.context, signature));
    }
}

TEST(CheckSignedWorkCopy, CopyThatCannotBeOpenedCountsAsNotVerified)
{
    TempDir dir;
    Signature signature;
    signature.fill(0xAB);  // left over from an earlier check
    EXPECT_FALSE(checkSignedWorkCopy(dir / "missing.dat", configurationContext, signature));
    // The buffer is cleared, so bytes left over from an earlier check cannot pass for this copy's
    // signature.
    EXPECT_TRUE(allZero(signature));
}

}  // namespace
