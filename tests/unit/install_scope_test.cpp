// The descriptor of the folders Setup makes for itself, by install scope.
#include "system/install_scope.h"

#include <gtest/gtest.h>

namespace {

TEST(PrivateFolderSecurityText, OfAMachineWideProductOpensToSystemAndAdministrators)
{
    // The SID is not asked for: the folder is no user's.
    for (const std::wstring_view sid : {L"", L"S-1-5-21-1-2-3-1001"})
        EXPECT_EQ(privateFolderSecurityText(InstallScope::machine, sid), L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
}

TEST(PrivateFolderSecurityText, OfAPerUserProductOpensToSystemAndTheUserAlone)
{
    // Owned by the user, protected from what the user's temporary folder
    // passes on, and no entry for Administrators or anyone else.
    EXPECT_EQ(privateFolderSecurityText(InstallScope::user, L"S-1-5-21-1-2-3-1001"),
              L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)");
}

TEST(PrivateFolderSecurityText, OfAPerUserProductWithoutTheUserIsNoDescriptor)
{
    // No folder is made open to whoever: Setup then stops with an error.
    EXPECT_EQ(privateFolderSecurityText(InstallScope::user, L""), L"");
}

}  // namespace
