// Where a per-user product's Setup installs, registers and works, as this
// tree's Setup (built for the user scope) chooses it: the user's folders and
// HKEY_CURRENT_USER, and a work folder open to the user and SYSTEM alone.
//
// Wine does not enforce DACLs and reads them back changed (see
// private_folder_test.cpp), so the descriptor is checked as built.
// Scopes: user
#include "system/install_scope_win.h"

#include <sddl.h>
#include <shlobj.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/handles_win.h"
#include "common/path_text.h"
#include "common/strings_win.h"
#include "system/private_folder_win.h"

namespace {

namespace fs = std::filesystem;

// The user's SID as the token says, read here rather than through Setup's code.
std::vector<BYTE> tokenUserSid()
{
    KernelHandle token;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive()));
    BYTE buffer[256] = {};
    DWORD size = sizeof(buffer);
    EXPECT_TRUE(GetTokenInformation(token.get(), TokenUser, buffer, size, &size));
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    return {bytes, bytes + GetLengthSid(sid)};
}

std::wstring environment(const wchar_t* name)
{
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return std::wstring(value, length);
}

TEST(UserScope, IsTheBuiltInScope)
{
    EXPECT_EQ(builtInInstallScope(), InstallScope::user);
}

TEST(UserScope, WorkFolderSecurityIsTheUsersAndSystemsAlone)
{
    const LocalMemory descriptor = privateFolderSecurity();
    ASSERT_TRUE(descriptor);
    std::vector<BYTE> user = tokenUserSid();
    BYTE systemBytes[SECURITY_MAX_SID_SIZE] = {};
    DWORD systemSize = sizeof(systemBytes);
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, systemBytes, &systemSize));
    BYTE adminBytes[SECURITY_MAX_SID_SIZE] = {};
    DWORD adminSize = sizeof(adminBytes);
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, adminBytes, &adminSize));

    PSID owner = nullptr;
    BOOL ownerDefaulted = TRUE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor.get(), &owner, &ownerDefaulted));
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(EqualSid(owner, user.data()));

    // Protected: what the user's temporary folder passes on to its children
    // (other accounts may have been given access there) stays out.
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor.get(), &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);

    BOOL present = FALSE, defaulted = TRUE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_NE(dacl, nullptr);
    ACL_SIZE_INFORMATION sizes{};
    ASSERT_TRUE(GetAclInformation(dacl, &sizes, sizeof(sizes), AclSizeInformation));
    ASSERT_EQ(sizes.AceCount, 2u);
    bool userGranted = false, systemGranted = false;
    for (DWORD index = 0; index < sizes.AceCount; ++index) {
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(dacl, index, &entry));
        const auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(ace->Mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
        EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        const PSID sid = const_cast<DWORD*>(&ace->SidStart);
        EXPECT_FALSE(EqualSid(sid, adminBytes)) << "Administrators have no entry";
        if (EqualSid(sid, user.data())) userGranted = true;
        if (EqualSid(sid, systemBytes)) systemGranted = true;
    }
    EXPECT_TRUE(userGranted);
    EXPECT_TRUE(systemGranted);
}

TEST(UserScope, WorksInTheUsersTemporaryFolder)
{
    // Not the Windows temporary folder, which belongs to the machine.
    EXPECT_EQ(workFolderParent(), withoutTrailingBackslash(environment(L"TEMP")));
    EXPECT_NE(workFolderParent(), systemTemporaryFolder());
}

TEST(UserScope, InstallsIntoTheUsersProgramsFolder)
{
    // Windows defines FOLDERID_UserProgramFiles as %LOCALAPPDATA%\Programs;
    // Wine 8 does not know the folder, and Setup takes that definition.
    const std::wstring expected = environment(L"LOCALAPPDATA") + L"\\Programs";
    EXPECT_EQ(installationsFolder(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
}

TEST(UserScope, RegistersUnderTheCurrentUserAndTheUsersStartMenu)
{
    EXPECT_EQ(uninstallEntryRoot(), HKEY_CURRENT_USER);
    EXPECT_EQ(startMenuProgramsCsidl(), CSIDL_PROGRAMS);
    // Only the shell knows where the user's Start menu is.
    EXPECT_EQ(startMenuProgramsFallback(), nullptr);
}

TEST(UserScope, LocksPerUser)
{
    std::vector<BYTE> user = tokenUserSid();
    wchar_t* text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(user.data(), &text));
    const LocalMemory owned(text);
    EXPECT_EQ(runLockUser(), std::wstring(text));
}

}  // namespace
