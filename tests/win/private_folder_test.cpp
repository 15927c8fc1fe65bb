// The private folder an elevated Setup works in: the security descriptor it
// is made with, and where and how it is made.
//
// Wine stores a folder's DACL but does not enforce it (every process may
// write everywhere), and a descriptor read back from disk maps
// Administrators to the user's SID and loses the protected flag. So the
// descriptor is checked as built in memory, and the folder by its place and
// by never being one that existed before.
#include "system/private_folder_win.h"

#include <aclapi.h>

#include <set>
#include <vector>

#include "signed_fixtures.h"
#include "system_support.h"

using namespace systemtest;

namespace {

struct Sid {
    BYTE bytes[SECURITY_MAX_SID_SIZE] = {};
    explicit Sid(WELL_KNOWN_SID_TYPE type)
    {
        DWORD size = sizeof(bytes);
        CreateWellKnownSid(type, nullptr, bytes, &size);
    }
    PSID get() { return bytes; }
};

TEST(PrivateFolderSecurity, OwnedByAdministratorsProtectedAndOpenToSystemAndAdministratorsOnly)
{
    const LocalMemory descriptor = privateFolderSecurity();
    ASSERT_TRUE(descriptor);
    ASSERT_TRUE(IsValidSecurityDescriptor(descriptor.get()));

    Sid administrators(WinBuiltinAdministratorsSid);
    Sid system(WinLocalSystemSid);
    PSID owner = nullptr;
    BOOL ownerDefaulted = TRUE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor.get(), &owner, &ownerDefaulted));
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(EqualSid(owner, administrators.get()));
    EXPECT_FALSE(ownerDefaulted);

    // Protected: nothing the parent folder allows (Users may create folders
    // in the Windows temporary folder) reaches this one.
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor.get(), &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    EXPECT_TRUE(control & SE_DACL_PRESENT);

    BOOL present = FALSE, defaulted = TRUE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_NE(dacl, nullptr);  // a null DACL would let everyone in
    ACL_SIZE_INFORMATION sizes{};
    ASSERT_TRUE(GetAclInformation(dacl, &sizes, sizeof(sizes), AclSizeInformation));
    ASSERT_EQ(sizes.AceCount, 2u);
    std::vector<bool> granted(2, false);
    for (DWORD index = 0; index < sizes.AceCount; ++index) {
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(dacl, index, &entry));
        const auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(ace->Mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
        // Files and folders made inside get the same two entries.
        EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        const PSID sid = const_cast<DWORD*>(&ace->SidStart);
        if (EqualSid(sid, system.get())) granted[0] = true;
        if (EqualSid(sid, administrators.get())) granted[1] = true;
    }
    EXPECT_EQ(granted, std::vector<bool>({true, true}));
}

TEST(SystemTemporaryFolder, IsTheTempFolderOfWindowsWhateverTheEnvironmentSays)
{
    wchar_t windows[MAX_PATH] = {};
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    // The user's own environment cannot move it.
    const std::wstring saved = [] {
        wchar_t value[MAX_PATH] = {};
        GetEnvironmentVariableW(L"SystemRoot", value, MAX_PATH);
        return std::wstring(value);
    }();
    SetEnvironmentVariableW(L"SystemRoot", L"C:\\Users\\Public");
    const std::wstring folder = systemTemporaryFolder();
    SetEnvironmentVariableW(L"SystemRoot", saved.c_str());
    EXPECT_EQ(folder, std::wstring(windows) + L"\\Temp");
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST(UnpredictableName, IsThePrefixAnd32HexDigitsNeverTwiceTheSame)
{
    std::set<std::wstring> names;
    for (int i = 0; i < 50; ++i) {
        const std::wstring name = unpredictableName(L"setup-");
        ASSERT_EQ(name.size(), 6u + 32u);
        EXPECT_TRUE(name.starts_with(L"setup-"));
        EXPECT_EQ(name.find_first_not_of(L"0123456789abcdef", 6), std::wstring::npos) << toNarrow(name);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 50u);
}

// Names handed out in order, to plant something under the next one.
std::function<std::wstring()> namesInOrder(std::vector<std::wstring> names)
{
    return [names, next = std::size_t{0}]() mutable { return names[std::min(next++, names.size() - 1)]; };
}

TEST(CreatePrivateFolder, MakesANewFolderAndNeverUsesOneThatExists)
{
    ScratchDir parent;
    // What a user's program could have put there under the names to come:
    // an empty folder, a folder with a file of its own, a file, a link.
    fs::create_directories(parent / L"taken-empty");
    writeFile(parent / L"taken-full" / L"planted.txt", "planted");
    writeFile(parent / L"taken-file", "planted");
    ScratchDir victim;
    const LinuxLink link(parent / L"taken-link", victim.path());
    ASSERT_TRUE(link.made());

    const std::wstring folder = createPrivateFolder(
        parent.path().wstring(), namesInOrder({L"taken-empty", L"taken-full", L"taken-file", L"taken-link", L"fresh"}));

    EXPECT_EQ(folder, (parent / L"fresh").wstring() + L"\\");
    EXPECT_TRUE(fs::is_directory(parent / L"fresh"));
    EXPECT_TRUE(fs::is_empty(parent / L"fresh"));
    EXPECT_TRUE(fs::is_empty(parent / L"taken-empty"));
    EXPECT_EQ(readAll(parent / L"taken-full" / L"planted.txt"), bytesOf("planted"));
    EXPECT_EQ(readAll(parent / L"taken-file"), bytesOf("planted"));
    EXPECT_TRUE(fs::is_empty(victim.path()));
}

TEST(CreatePrivateFolder, GivesUpAfterItsAttemptsOrOnAnyOtherFailure)
{
    ScratchDir parent;
    fs::create_directories(parent / L"taken");
    int asked = 0;
    const auto alwaysTaken = [&] {
        ++asked;
        return std::wstring(L"taken");
    };
    EXPECT_EQ(createPrivateFolder(parent.path().wstring(), alwaysTaken, 5), L"");
    EXPECT_EQ(asked, 5);

    asked = 0;
    EXPECT_EQ(createPrivateFolder((parent / L"missing").wstring(), alwaysTaken, 5), L"");
    EXPECT_EQ(asked, 1);  // a parent that is not there does not come back
    EXPECT_EQ(createPrivateFolder(L"", alwaysTaken, 5), L"");
}

TEST(CreatePrivateFolder, ItsFolderCarriesTheDescriptorsEntriesAsFarAsWineKeepsThem)
{
    ScratchDir parent;
    const std::wstring folder = createPrivateFolder(parent.path().wstring(), [] { return unpredictableName(L"t-"); });
    ASSERT_FALSE(folder.empty());
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    const LocalMemory owned(descriptor);
    ACL_SIZE_INFORMATION sizes{};
    ASSERT_TRUE(GetAclInformation(dacl, &sizes, sizeof(sizes), AclSizeInformation));
    // Two entries, and nothing inherited from the scratch folder's own.
    EXPECT_EQ(sizes.AceCount, 2u);
    Sid system(WinLocalSystemSid);
    void* first = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &first));
    EXPECT_TRUE(EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(first)->SidStart, system.get()));
}

}  // namespace
