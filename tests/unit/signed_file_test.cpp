/*
 * Tests the signed file scheme, where a file is its payload followed by a 64-byte signature
 * trailer. takeSignatureTrailer cuts that trailer off a file in place. takeTrailerAndVerify cuts
 * the trailer and checks it against an 8-byte context and the public key. verifySignedSource and
 * verifySignedPayload check a payload read from a callback or from part of a file, without
 * changing the file. Bad content gives false, while verifySignedFile throws a HydrogenError with a
 * fixed text for a missing file or a context of the wrong length.
 */
#include "signed/signed_file.h"

#include <array>
#include <functional>

#include <gtest/gtest.h>

#include "common/path_text.h"
#include "hydrogen/hydrogen.h"
#include "signed/publisher_key.h"
#include "signed_fixtures.h"

namespace {

// Neighbouring bytes differ (bytes 0 and 1 are 1 and 8), so a cut at the wrong offset shows up in
// the comparisons.
Bytes sequence(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

TEST(TakeSignatureTrailer, CutsTheLast64BytesOnlyWhenTheFileHasThem)
{
    struct Case {
        const char* name;
        std::size_t fileSize;
        bool takesTrailer;
    };
    // Files shorter than 64 bytes are left untouched and give an empty trailer, while a 64-byte
    // file becomes empty. The last case makes the file longer than three 8192-byte chunks.
    const Case cases[] = {
        {"empty file", 0, false},
        {"63 bytes: no room for a signature", 63, false},
        {"exactly 64 bytes: empty payload", 64, true},
        {"payload and signature", 100, true},
        {"several chunks long", 3 * 8192 + 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "setup.dat";
        const Bytes original = sequence(c.fileSize);
        writeAll(path, original);

        const std::vector<std::uint8_t> trailer = takeSignatureTrailer(path);

        if (c.takesTrailer) {
            EXPECT_EQ(trailer, Bytes(original.end() - 64, original.end()));
            EXPECT_EQ(readAll(path), Bytes(original.begin(), original.end() - 64));
        } else {
            EXPECT_TRUE(trailer.empty());
            EXPECT_EQ(readAll(path), original);
        }
    }
}

TEST(TakeSignatureTrailer, MissingFileGivesNothingAndCreatesNothing)
{
    TempDir dir;
    const auto path = dir / "missing.dat";
    EXPECT_TRUE(takeSignatureTrailer(path).empty());
    // The call must not leave an empty file behind at the missing path.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(VerifySignedFile, AcceptsOnlyTheUnchangedPayloadWithItsContextAndKey)
{
    // A freshly generated key pair. A file signed with its secret key must be refused when checked
    // against the test public key.
    hydro_sign_keypair other;
    hydro_sign_keygen(&other);
    TestSecretKey otherSecretKey;
    std::copy(std::begin(other.sk), std::end(other.sk), otherSecretKey.begin());

    const Bytes configuration = bytesOf("configuration payload");
    const Bytes package = sequence(2 * 8192 + 17);  // spans chunk boundaries
    // flipByte builds a change that toggles the lowest bit of one byte, so each such case differs
    // from a valid file by a single bit.
    auto flipByte = [](std::size_t index) { return [index](Bytes& file) { file[index] ^= 0x01; }; };
    const std::function<void(Bytes&)> unchanged = [](Bytes&) {};

    struct Case {
        const char* name;
        Bytes file;
        std::function<void(Bytes&)> change;
        std::string checkContext;
        bool valid;
    };
    // The changes hit the first payload byte, a byte in a later chunk, the last payload byte and a
    // signature byte at configuration.size() + 40. The contexts are also swapped between
    // configuration and package, and a payload padded with 64 zero bytes must fail as well.
    const Case cases[] = {
        {"signed configuration", signedWith(configuration, configurationContext), unchanged, configurationContext, true},
        {"signed package", signedWith(package, packageContext), unchanged, packageContext, true},
        {"64-byte file: empty payload", signedWith({}, configurationContext), unchanged, configurationContext, true},
        {"63-byte file", sequence(63), unchanged, configurationContext, false},
        {"one byte appended", signedWith(configuration, configurationContext), [](Bytes& f) { f.push_back(0); },
         configurationContext, false},
        {"first payload byte changed", signedWith(configuration, configurationContext), flipByte(0),
         configurationContext, false},
        {"byte in the second chunk changed", signedWith(package, packageContext), flipByte(8192 + 3), packageContext, false},
        {"last payload byte changed", signedWith(package, packageContext), flipByte(package.size() - 1), packageContext,
         false},
        {"signature byte changed", signedWith(configuration, configurationContext), flipByte(configuration.size() + 40),
         configurationContext, false},
        {"configuration checked as package", signedWith(configuration, configurationContext), unchanged, packageContext,
         false},
        {"package checked as configuration", signedWith(package, packageContext), unchanged, configurationContext, false},
        {"signed with another key", signedWith(configuration, configurationContext, otherSecretKey), unchanged,
         configurationContext, false},
        {"all-zero signature", [&] { Bytes f = configuration; f.resize(f.size() + 64); return f; }(), unchanged,
         configurationContext, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto workCopy = dir / "setup.dat";
        Bytes file = c.file;
        c.change(file);
        writeAll(workCopy, file);
        // Each case writes its own copy, because a successful check cuts the trailer off the file.
        EXPECT_EQ(takeTrailerAndVerify(workCopy, c.checkContext), c.valid);
    }
}

TEST(VerifySignedFile, SuccessLeavesExactlyThePayloadAndChangesNothingMore)
{
    TempDir dir;
    const auto workCopy = dir / "setup.dat";
    const Bytes payload = bytesOf("payload");
    writeAll(workCopy, signedWith(payload, configurationContext));
    ASSERT_TRUE(takeTrailerAndVerify(workCopy, configurationContext));
    EXPECT_EQ(readAll(workCopy), payload);
    // A second trailer would be cut from the payload, which then fails.
    EXPECT_FALSE(takeTrailerAndVerify(workCopy, configurationContext));
}

TEST(VerifySignedFile, ThrowsHydrogenErrorWithExactTexts)
{
    TempDir dir;
    const auto existing = dir / "setup.dat";
    writeAll(existing, signedWith(bytesOf("x"), configurationContext));
    const auto missing = dir / "missing.dat";
    const std::array<std::uint8_t, signatureSize> signature{};

    struct Case {
        const char* name;
        std::filesystem::path path;
        std::string context;
        std::string message;
    };
    // The context must be exactly 8 bytes, so 7, 9 and 0 bytes all give the same message. The
    // missing-file message ends with the path as UTF-8.
    const Case cases[] = {
        {"missing file", missing, configurationContext, "Hydrogen error: Failed to open file: " + pathToUtf8(missing)},
        {"context of 7 bytes", existing, "YKSYN51", "Hydrogen error: Context must be exactly 8 bytes"},
        {"context of 9 bytes", existing, "YKSYN5190", "Hydrogen error: Context must be exactly 8 bytes"},
        {"empty context", existing, "", "Hydrogen error: Context must be exactly 8 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            verifySignedFile(signature.data(), c.path, c.context, testPublicKey().data());
            // Every case must throw, so reaching this line records a failure.
            ADD_FAILURE() << "no exception";
        } catch (const HydrogenError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
            // Callers that know only runtime_error still see the same text.
            const std::runtime_error& base = error;
            EXPECT_EQ(std::string(base.what()), c.message);
        }
    }
}

TEST(VerifySignedSource, ChecksTheSourcesBytesAndKeepsExactlyThoseItChecked)
{
    const Bytes package = sequence(3 * 8192 + 11);  // several chunks
    const Bytes file = signedWith(package, packageContext);
    // The signature is the 64 bytes that follow the payload inside the signed file.
    const std::uint8_t* signature = file.data() + package.size();
    Bytes changed = package;
    changed[8192 + 5] ^= 0x01;

    // Feeding the whole signed file fails, because the signature covers only the payload.
    struct Case {
        const char* name;
        Bytes source;
        std::string context;
        bool valid;
    } const cases[] = {
        {"the payload", package, packageContext, true},
        {"a byte changed", changed, packageContext, false},
        {"one byte short", Bytes(package.begin(), package.end() - 1), packageContext, false},
        {"the payload and its signature", file, packageContext, false},
        {"another context", package, configurationContext, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whether the check passes or not, checked must come back holding exactly the bytes read
        // from the source, so the leftover byte must be gone.
        Bytes checked = {0xEE};  // left over: replaced, not appended to
        EXPECT_EQ(verifySignedSource(signature, memorySource(c.source), c.context, testPublicKey().data(), &checked),
                  c.valid);
        EXPECT_EQ(checked, c.source);
    }
}

TEST(VerifySignedSource, ReadFailureAndWrongContextReachTheCaller)
{
    const std::array<std::uint8_t, signatureSize> signature{};
    // This source throws on every read. The std::ios_base::failure must reach the caller rather
    // than becoming false.
    const ByteSource failing = [](std::uint8_t*, std::size_t) -> std::size_t { throwReadFailure(); };
    EXPECT_THROW(verifySignedSource(signature.data(), failing, packageContext, testPublicKey().data()),
                 std::ios_base::failure);
    const Bytes payload = bytesOf("x");
    // A context that is not 8 bytes long throws, even when the source reads without trouble.
    EXPECT_THROW(verifySignedSource(signature.data(), memorySource(payload), "short", testPublicKey().data()),
                 HydrogenError);
}

TEST(VerifySignedPayload, ChecksASignedFileInPlaceWithoutChangingIt)
{
    TempDir dir;
    const auto path = dir / "signed.dat";
    const Bytes payload = bytesOf("configuration payload");
    const Bytes file = signedWith(payload, configurationContext);
    writeAll(path, file);
    const std::uint8_t* signature = file.data() + payload.size();

    struct Case {
        const char* name;
        std::uint64_t payloadSize;
        bool valid;
    };
    // Only the exact payload size verifies. One byte more takes in the signature's first byte. A
    // size past the end of the file gives false instead of throwing.
    const Case cases[] = {
        {"payload size", payload.size(), true},
        {"one byte short", payload.size() - 1, false},
        {"reaching into the signature", payload.size() + 1, false},
        {"beyond the end of the file", file.size() + 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verifySignedPayload(signature, path, c.payloadSize, configurationContext, testPublicKey().data()),
                  c.valid);
        // After every check the file must be unchanged byte for byte, unlike with
        // takeTrailerAndVerify.
        EXPECT_EQ(readAll(path), file);
    }
}

TEST(PublisherPublicKey, HoldsTheConfiguredKey)
{
    // SETUP_PUBLIC_KEY_HEX holds two hex digits per key byte, in order. Each pair is parsed in
    // base 16 and compared with the compiled key.
    const std::string hex = SETUP_PUBLIC_KEY_HEX;
    ASSERT_EQ(hex.size(), 2 * publisherPublicKey.size());
    for (std::size_t i = 0; i < publisherPublicKey.size(); ++i)
        EXPECT_EQ(publisherPublicKey[i], std::stoi(hex.substr(2 * i, 2), nullptr, 16)) << "byte " << i;
}

}  // namespace
