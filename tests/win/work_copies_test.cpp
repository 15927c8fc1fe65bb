// The work copies of the signed files: held from the copy through the check
// to their last use, so that another program can neither change nor swap
// them in between, and gone when Setup lets them go.
#include "app/work_copies_win.h"

#include <algorithm>

#include "common/file_source_win.h"
#include "signed_fixtures.h"
#include "system_support.h"

using namespace systemtest;

namespace {

// Each entry pairs a name, used as the trace label, with a function that tries to alter a work
// copy at the given path; the tests expect every attempt to fail while the copy's handle is held.
struct Attack {
    const char* name;
    std::function<bool(const fs::path&)> attempt;  // true when it got through
};

// Content unlike any signed fixture, so a replaced copy would no longer read back as the expected
// bytes.
const Bytes evil = bytesOf("unsigned bytes of someone else");

// What a program of the user tries on a work copy it finds.
const Attack attacks[] = {
    {"overwrite", [](const fs::path& copy) {
         // Opening for writing, with every share flag offered, succeeds only if the handle that
         // holds the copy lets others write.
         const FileHandle file(CreateFileW(copy.c_str(), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
         DWORD written = 0;
         // The attempt counts as getting through only if the handle opened and the write reported
         // success.
         return file && WriteFile(file.get(), evil.data(), static_cast<DWORD>(evil.size()), &written, nullptr);
     }},
    {"rename and replace", [](const fs::path& copy) {
         // Renaming frees the name for a new file; if the rename is refused, nothing was swapped
         // and the attempt ends there.
         if (!MoveFileW(copy.c_str(), (copy.wstring() + L".old").c_str())) return false;
         writeAll(copy, evil);
         return true;
     }},
    {"delete and replace", [](const fs::path& copy) {
         // The same swap, but freeing the name by deleting the copy; a refused delete ends the
         // attempt.
         if (!DeleteFileW(copy.c_str())) return false;
         writeAll(copy, evil);
         return true;
     }},
};

// Every attempt gets its own scratch folder and freshly signed source, so what one attempt leaves
// behind cannot affect the next.
TEST(WorkCopy, IsACopyOfTheSourceThatNoOtherProgramCanChangeWhileHeld)
{
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        ScratchDir scratch;
        const Bytes signedFile = signedWith(bytesOf("the package"), packageContext);
        writeAll(scratch / "Vexo-setup.pak", signedFile);
        const fs::path workPath = scratch / "setup.pak";
        {
            // The inner block bounds the handle's life; the checks after it show what closing the
            // handle does.
            const FileHandle copy = copyToWorkCopy((scratch / "Vexo-setup.pak").wstring(), workPath.wstring());
            ASSERT_TRUE(copy);
            // The attempt runs while the copy is held, and must fail.
            EXPECT_FALSE(attack.attempt(workPath));
            // Others may still read it (sharing its deletion on closing, as
            // a scanner does).
            const FileHandle reader(CreateFileW(workPath.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(reader);
            // Both the other reader's handle and the held handle must read the signed bytes,
            // showing that the attempt changed nothing.
            EXPECT_EQ(readWholeSource(heldFileSource(reader.get())), signedFile);
            EXPECT_EQ(readWholeSource(heldFileSource(copy.get())), signedFile);
        }
        // Both handles are closed by now, and the test requires the work copy to have disappeared
        // with them.
        EXPECT_FALSE(pathExists(workPath)) << "the copy goes with its handle";
        // The source must still hold the signed bytes after every attempt.
        EXPECT_EQ(readAll(scratch / "Vexo-setup.pak"), signedFile) << "the source is only read";
    }
}

// A destination that already exists is refused rather than overwritten, and a missing source
// yields no handle and leaves no destination behind.
TEST(WorkCopy, IsNeverMadeOverSomethingThereAlreadyNorFromNothing)
{
    ScratchDir scratch;
    writeAll(scratch / "Vexo-setup.pak", bytesOf("source"));
    writeAll(scratch / "planted.pak", bytesOf("planted"));
    EXPECT_FALSE(copyToWorkCopy((scratch / "Vexo-setup.pak").wstring(), (scratch / "planted.pak").wstring()));
    // The refused call must not have touched the file already at that path.
    EXPECT_EQ(readAll(scratch / "planted.pak"), bytesOf("planted"));

    EXPECT_FALSE(copyToWorkCopy((scratch / "missing.pak").wstring(), (scratch / "setup.pak").wstring()));
    // A failed copy from a missing source must not leave an empty destination file.
    EXPECT_FALSE(pathExists(scratch / "setup.pak"));
}

// Writes through the held handle itself, as a download does; a short write fails the test as well
// as a failed one.
void writeThrough(HANDLE file, const Bytes& bytes)
{
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

// createWorkCopy makes an empty held copy to be filled later; like copyToWorkCopy, it refuses a
// path that exists.
TEST(WorkCopy, ANewCopyForADownloadIsHeldFromItsFirstByte)
{
    ScratchDir scratch;
    const fs::path workPath = scratch / "setup.pak";
    writeAll(scratch / "planted.pak", bytesOf("planted"));
    EXPECT_FALSE(createWorkCopy((scratch / "planted.pak").wstring()));
    EXPECT_EQ(readAll(scratch / "planted.pak"), bytesOf("planted"));

    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        {
            // The same path is reused in each round; the check at the end of the previous round
            // expects it to be gone.
            const FileHandle copy = createWorkCopy(workPath.wstring());
            ASSERT_TRUE(copy);
            writeThrough(copy.get(), bytesOf("downloaded"));
            // Attempted after the bytes are in, so a success would replace downloaded content.
            EXPECT_FALSE(attack.attempt(workPath));
            // The held handle must still read exactly what was written through it.
            EXPECT_EQ(readWholeSource(heldFileSource(copy.get())), bytesOf("downloaded"));
        }
        EXPECT_FALSE(pathExists(workPath)) << "the copy goes with its handle";
    }
}

// True when every byte is zero; the tests use it to see that a check that could not read a
// signature overwrote the 0xAB fill.
bool isZero(const Signature& signature)
{
    return std::all_of(signature.begin(), signature.end(), [](std::uint8_t b) { return b == 0; });
}

// For each case the file is copied, checked through the held handle, and the outputs compared: the
// signature is the file's trailing bytes and the checked payload is everything before them.
TEST(CheckHeldWorkCopy, VerifiesThroughTheHandleAndGivesTheBytesItChecked)
{
    const Bytes payload = bytesOf("the configuration");
    const Bytes good = signedWith(payload, configurationContext);
    Bytes changed = good;
    // Flipping one bit of byte 3 changes the payload but not its length, so only the signature can
    // reject it.
    changed[3] ^= 0x20;
    struct Case {
        const char* name;
        Bytes file;
        const char* context;
        bool valid;
    } const cases[] = {
        {"signed configuration", good, configurationContext, true},
        {"payload changed", changed, configurationContext, false},
        {"wrong context", good, packageContext, false},
        {"shorter than a signature", Bytes(good.begin(), good.begin() + 63), configurationContext, false},
        {"empty", {}, configurationContext, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        writeAll(scratch / "source.dat", c.file);
        const FileHandle copy = copyToWorkCopy((scratch / "source.dat").wstring(), (scratch / "setup.dat").wstring());
        ASSERT_TRUE(copy);
        Signature signature;
        signature.fill(0xAB);  // left over from an earlier check
        // Starting non-empty shows that the call replaces its contents rather than appending.
        std::vector<std::uint8_t> checked = {1, 2, 3};
        EXPECT_EQ(checkHeldWorkCopy(copy.get(), c.context, signature, &checked), c.valid);
        // Whenever the file is long enough to hold a signature, the outputs are compared even when
        // the check fails; for "wrong context" the verdict is false, yet the signature and payload
        // still come from the file.
        if (c.file.size() >= signatureSize) {
            const Bytes expectedPayload(c.file.begin(), c.file.end() - signatureSize);
            EXPECT_TRUE(std::equal(signature.begin(), signature.end(), c.file.end() - signatureSize));
            EXPECT_EQ(checked, expectedPayload);
            // What is read later through the same handle is what was checked.
            EXPECT_EQ(readWholeSource(heldFileSource(copy.get())), expectedPayload);
        } else {
            // Files shorter than a signature, the empty one included, must leave the signature
            // cleared.
            EXPECT_TRUE(isZero(signature));
        }
    }
}

TEST(CheckHeldWorkCopy, NoCopyIsNoVerification)
{
    // Both a null handle and INVALID_HANDLE_VALUE count as no copy: the call fails and clears both
    // outputs.
    for (const HANDLE none : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
        Signature signature;
        signature.fill(0xAB);
        std::vector<std::uint8_t> checked = {1};
        EXPECT_FALSE(checkHeldWorkCopy(none, configurationContext, signature, &checked));
        EXPECT_TRUE(isZero(signature));
        EXPECT_TRUE(checked.empty());
    }
}

// The whole outcome of one check (verdict, signature and what the handle reads afterwards), so two
// checks compare in a single equality.
struct HeldVerdict {
    bool valid;
    Signature signature;
    Bytes left;  // what the copy holds afterwards
    bool operator==(const HeldVerdict&) const = default;
};

// Reads through the copy's handle at the moment of the call, so it records what the copy holds
// right after the check.
HeldVerdict verdictOn(HANDLE copy, bool valid, const Signature& signature)
{
    return {valid, signature, readWholeSource(heldFileSource(copy))};
}

// The check made while the copy was written decides as the check that reads
// the copy again, and leaves the copy as that one does.
TEST(FinishHeldWorkCopyCheck, DecidesLikeTheCheckThatReadsTheCopyAgain)
{
    // Each case is a variant of one signed file together with whether it should verify; the same
    // source feeds both copies below.
    for (const SignedFileCase& c : signedFileCases(bytesOf(std::string(3 * 8192 + 11, 'p')), packageContext)) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        writeAll(scratch / "Vexo-setup.pak", c.file);

        // First route: copy, then check by reading the held copy again; its outcome is the
        // reference.
        const FileHandle readAgain = copyToWorkCopy((scratch / "Vexo-setup.pak").wstring(), (scratch / "a.pak").wstring());
        ASSERT_TRUE(readAgain);
        Signature signature;
        const bool valid = checkHeldWorkCopy(readAgain.get(), packageContext, signature);
        ASSERT_EQ(valid, c.valid);
        const HeldVerdict expected = verdictOn(readAgain.get(), valid, signature);

        // Second route: the check is started before the copy, fed by copyToWorkCopy while it
        // copies, and concluded on the held handle.
        StreamedCheck check = startStreamedCheck(packageContext);
        const FileHandle copied =
            copyToWorkCopy((scratch / "Vexo-setup.pak").wstring(), (scratch / "b.pak").wstring(), &check);
        ASSERT_TRUE(copied);
        // Refilled so that a signature left over from the first check cannot make the comparison
        // pass.
        signature.fill(0xAB);
        const bool streamedValid = finishHeldWorkCopyCheck(copied.get(), check, signature);
        // Verdict, signature and remaining content must all match the reference.
        EXPECT_EQ(verdictOn(copied.get(), streamedValid, signature), expected);
    }
}

// The verdict is about the copy as it is: bytes that went in past the check,
// or a copy the check never saw, are not verified.
TEST(FinishHeldWorkCopyCheck, RefusesACopyThatIsNotWhatTheCheckSaw)
{
    const Bytes good = signedWith(bytesOf("the package"), packageContext);
    struct Case {
        const char* name;
        Bytes checked;
        Bytes written;
    } const cases[] = {
        {"a byte more in the copy", good, [&] { Bytes b = good; b.push_back(0); return b; }()},
        {"a byte less in the copy", good, Bytes(good.begin(), good.end() - 1)},
        {"another trailer in the copy", good, [&] { Bytes b = good; b.back() ^= 1; return b; }()},
    };
    // In each case the check is fed the good file while the copy holds a file differing by one
    // appended, removed or flipped byte; finishing must refuse all three.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const FileHandle copy = createWorkCopy((scratch / "setup.pak").wstring());
        ASSERT_TRUE(copy);
        writeThrough(copy.get(), c.written);
        StreamedCheck check = startStreamedCheck(packageContext);
        // The check is fed separately from what was written, which is what lets the check and the
        // copy differ.
        feedStreamedCheck(check, c.checked);
        Signature signature;
        EXPECT_FALSE(finishHeldWorkCopyCheck(copy.get(), check, signature));
    }
    // The same check on the copy it saw verifies.
    ScratchDir scratch;
    const FileHandle copy = createWorkCopy((scratch / "setup.pak").wstring());
    writeThrough(copy.get(), good);
    StreamedCheck check = startStreamedCheck(packageContext);
    feedStreamedCheck(check, good);
    Signature signature;
    EXPECT_TRUE(finishHeldWorkCopyCheck(copy.get(), check, signature));
    // After success, the handle reads only the payload, without its trailing signature.
    EXPECT_EQ(readWholeSource(heldFileSource(copy.get())), bytesOf("the package"));

    StreamedCheck unused = startStreamedCheck(packageContext);
    // A check finished with no handle fails, and it also clears the signature the successful check
    // above had filled.
    EXPECT_FALSE(finishHeldWorkCopyCheck(nullptr, unused, signature));
    EXPECT_TRUE(isZero(signature));
}

}  // namespace
