// The check made while a signed file is copied or downloaded must decide
// exactly as the check of the finished file does: its trailer taken off,
// the rest read through again.
#include "signed/streamed_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "signed_fixtures.h"

namespace {

// Fills byte i with i * 13 + 5 cut to 8 bits, so i = 0 gives 5, i = 1 gives 18 and i = 20 gives
// 265 - 256 = 9; because 13 is odd, the values repeat only every 256 bytes.
Bytes sequence(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return bytes;
}

// Equality covers the signature bytes as well as the decision, so the streamed check must also
// hand back the same trailer the finished-file check took off.
struct Verdict {
    bool valid;
    Signature signature;
    bool operator==(const Verdict&) const = default;
};

// The check of the finished file: trailer into a zeroed buffer, then the
// payload read through once more.
Verdict checkOfTheFinishedFile(const Bytes& file, const std::string& context)
{
    // The signature starts zeroed. A file shorter than the trailer has nothing to take off, so the
    // whole file is checked and these zeros stay in the verdict, which the streamed check must
    // then return as well.
    Verdict verdict{false, {}};
    if (file.size() < signatureSize) {
        verdict.valid = verifySignedSource(verdict.signature.data(), memorySource(file), context, testPublicKey().data());
        return verdict;
    }
    // The last signatureSize bytes are the trailer and everything before them is the payload.
    std::copy(file.end() - signatureSize, file.end(), verdict.signature.begin());
    const Bytes payload(file.begin(), file.end() - signatureSize);
    verdict.valid = verifySignedSource(verdict.signature.data(), memorySource(payload), context, testPublicKey().data());
    return verdict;
}

// The file fed in pieces of the given sizes, over and over.
Verdict checkWhilePassing(const Bytes& file, const std::string& context, const std::vector<std::size_t>& pieces)
{
    StreamedCheck check = startStreamedCheck(context);
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < file.size(); ++i) {
        // Piece sizes cycle through the list, and the last piece is clipped to what remains. For a
        // 200-byte file and {63}, the pieces are 63, 63, 63 and 11. {100000000} is clipped to the
        // whole file in one piece.
        const std::size_t size = std::min(pieces[i % pieces.size()], file.size() - offset);
        feedStreamedCheck(check, {file.data() + offset, size});
        offset += size;
    }
    Verdict verdict{false, {}};
    // Prefilling with 0xAB makes finishStreamedCheck overwrite every byte, including the zeros
    // expected for files shorter than the trailer.
    verdict.signature.fill(0xAB);  // whatever an earlier check left
    verdict.valid = finishStreamedCheck(check, testPublicKey().data(), verdict.signature);
    return verdict;
}

// Sizes around the held-back 64 bytes and the chunks of the file check,
// and the pieces of a download.
const std::vector<std::vector<std::size_t>> piecings = {
    {1}, {63}, {64}, {65}, {8192}, {65536}, {1, 200, 3, 64, 7000, 63, 65}, {100000000},
};

TEST(StreamedCheck, DecidesLikeTheCheckOfTheFinishedFile)
{
    // The payload is 3 * 8192 + 77 = 24653 bytes: three full 8192-byte chunks and a partial one.
    for (const SignedFileCase& c : signedFileCases(sequence(3 * 8192 + 77), packageContext)) {
        SCOPED_TRACE(c.name);
        const Verdict expected = checkOfTheFinishedFile(c.file, packageContext);
        // This guards the reference: the fixture's validity must match the finished-file check
        // before the streamed check is compared with it.
        ASSERT_EQ(expected.valid, c.valid);
        for (const auto& pieces : piecings) {
            SCOPED_TRACE(testing::PrintToString(pieces));
            EXPECT_EQ(checkWhilePassing(c.file, packageContext, pieces), expected);
        }
    }
}

// Unlike checkWhilePassing, this leaves the signature zeroed rather than prefilled.
Verdict finish(StreamedCheck& check)
{
    Verdict verdict{false, {}};
    verdict.valid = finishStreamedCheck(check, testPublicKey().data(), verdict.signature);
    return verdict;
}

// What a download does: pieces written at offsets, resumed where the file
// ends, or started over from byte 0.
TEST(StreamedCheck, FollowsADownloadThatResumesOrStartsOver)
{
    const Bytes good = signedWith(sequence(50000), packageContext);
    // A different length and a different context, so its bytes cannot pass as the good file's.
    const Bytes other = signedWith(sequence(70000), configurationContext);
    auto write = [](StreamedCheck& check, const Bytes& file, std::size_t from, std::size_t to) {
        // Feeds bytes [from, to) of the file, stated to sit at offset from.
        feedStreamedCheckAt(check, from, {file.data() + from, to - from});
    };
    const Verdict expected = checkOfTheFinishedFile(good, packageContext);
    ASSERT_TRUE(expected.valid);

    struct Case {
        const char* name;
        std::function<void(StreamedCheck&)> download;
        bool valid;
    } const cases[] = {
        {"resumed twice", [&](StreamedCheck& check) {
             write(check, good, 0, 10000);
             write(check, good, 10000, 10001);
             // Each write begins exactly where the last ended, including a one-byte piece.
             write(check, good, 10001, good.size());
         }, true},
        {"started over after another file's bytes", [&](StreamedCheck& check) {
             write(check, other, 0, 30000);
             // A write at offset 0 starts over and drops the other file's 30000 bytes.
             write(check, good, 0, 20000);
             write(check, good, 20000, good.size());
         }, true},
        {"started over with an empty answer, then resumed", [&](StreamedCheck& check) {
             write(check, other, 0, 30000);
             // An empty piece at offset 0 also starts over.
             feedStreamedCheckAt(check, 0, {});
             write(check, good, 0, good.size());
         }, true},
        {"resumed with the rest of another file", [&](StreamedCheck& check) {
             write(check, good, 0, 20000);
             // The offsets run on without a gap, but the bytes from 20000 onward belong to the
             // other file.
             write(check, other, 20000, good.size());
         }, false},
        {"a piece skipped", [&](StreamedCheck& check) {
             write(check, good, 0, 20000);
             // Byte 20000 is never written.
             write(check, good, 20001, good.size());
         }, false},
        {"a piece written twice", [&](StreamedCheck& check) {
             write(check, good, 0, 20000);
             // Bytes 10000 to 19999 arrive twice.
             write(check, good, 10000, good.size());
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamedCheck check = startStreamedCheck(packageContext);
        c.download(check);
        const Verdict verdict = finish(check);
        EXPECT_EQ(verdict.valid, c.valid);
        // Only a download that is meant to pass has a known trailer to compare.
        if (c.valid) {
            EXPECT_EQ(verdict, expected);
        }
    }
}

TEST(StreamedCheck, SeesEveryByteReadThroughItsSource)
{
    const Bytes good = signedWith(sequence(100000), packageContext);
    StreamedCheck check = startStreamedCheck(packageContext);
    // Every byte pulled through the wrapped source must pass through the check, and bytesSeen must
    // count each of them once.
    EXPECT_EQ(readWholeSource(checkedWhileRead(memorySource(good), check)), good);
    EXPECT_EQ(check.bytesSeen, good.size());
    EXPECT_EQ(finish(check), checkOfTheFinishedFile(good, packageContext));
}

TEST(StreamedCheck, RefusesAContextOfAnotherLength)
{
    // A five-byte context is refused when the check starts, before any byte is fed.
    EXPECT_THROW(startStreamedCheck("SHORT"), HydrogenError);
}

}  // namespace
