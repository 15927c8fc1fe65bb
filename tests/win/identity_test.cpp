/*
 * Checks the telemetry identity helpers against the test prefix: the MD5 hex digest against fixed
 * vectors, the machine id built when no disk serial is reported, and the platform and user-agent
 * strings built from the registry's CurrentBuild value. The last two tests hide CurrentBuild with
 * a scoped guard that puts a saved value back when the test ends.
 */
#include "common/handles_win.h"
#include "telemetry/identity_win.h"

#include <gtest/gtest.h>

TEST(Md5Hex, MatchesRfc1321TestSuite)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    // The expected digests are uppercase hex, so md5Hex must produce uppercase; the streamed text
    // names the failing input.
    for (const auto& [text, digest] : cases) EXPECT_EQ(md5Hex(text), digest) << '"' << text << '"';
}

TEST(MachineId, WithoutDiskSerialHashesThePrefixAlone)
{
    // Wine's disk query succeeds but reports no serial number.
    ASSERT_EQ(readDiskSerial(), "");
    EXPECT_EQ(makeMachineId(), "anon-" + md5Hex("Tandrell-PC:"));
    // Five characters of "anon-" plus the 32 hex digits of an MD5 digest give 37.
    EXPECT_EQ(makeMachineId().size(), 37u);
}

TEST(UserAgent, DescribesTheHarnessPrefix)
{
    // The harness's prefix is Windows 10 (CurrentBuild 18362), 64-bit, en-US.
    EXPECT_EQ(readWindowsBuild(), L"10 Build 18362");
    EXPECT_EQ(describePlatform(), L"Windows 10 Build 18362; x64; en-US");
    EXPECT_EQ(makeUserAgent(), "Setup/1.1 (Windows 10 Build 18362; x64; en-US)");
}

namespace {

const wchar_t* const currentVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Hides CurrentBuild for one test and puts it back afterwards.
class CurrentBuildHidden {
public:
    CurrentBuildHidden()
    {
        // The size is in bytes, so 64 wide characters give 128; on success it becomes the stored
        // length with its terminator, which the destructor writes back unchanged.
        DWORD size = sizeof(saved_);
        saved_[0] = 0;
        had_ = RegGetValueW(HKEY_LOCAL_MACHINE, currentVersionKey, L"CurrentBuild", RRF_RT_REG_SZ, nullptr, saved_,
                            &size) == ERROR_SUCCESS;
        savedSize_ = size;
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, currentVersionKey, L"CurrentBuild");
    }
    ~CurrentBuildHidden()
    {
        // Without a saved value nothing is written, so a prefix that had no CurrentBuild stays
        // without it.
        if (had_) RegSetKeyValueW(HKEY_LOCAL_MACHINE, currentVersionKey, L"CurrentBuild", REG_SZ, saved_, savedSize_);
    }

private:
    wchar_t saved_[64];
    DWORD savedSize_ = 0;
    bool had_ = false;
};

}  // namespace

TEST(UserAgent, WithoutCurrentBuildSaysWindows10Alone)
{
    // Declared in the test's scope, so the destructor restores the value even when an assertion
    // ends the test early.
    CurrentBuildHidden hidden;
    EXPECT_EQ(readWindowsBuild(), L"10");
    EXPECT_EQ(makeUserAgent(), "Setup/1.1 (Windows 10; x64; en-US)");
}

TEST(UserAgent, OverlongCurrentBuildFallsBackTo10)
{
    CurrentBuildHidden hidden;
    const std::wstring longBuild(40, L'7');  // more than the 32-character buffer holds
    // The length is in bytes with the terminator: (40 + 1) * 2 = 82.
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, currentVersionKey, L"CurrentBuild", REG_SZ, longBuild.c_str(),
                              static_cast<DWORD>((longBuild.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(readWindowsBuild(), L"10");
}
