// The names of the objects through which the Setups of one product keep out
// of each other's way.
#include "app/run_lock.h"

#include <gtest/gtest.h>

namespace {

constexpr std::wstring_view machineWide = L"";
constexpr std::wstring_view aUser = L"S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr std::wstring_view anotherUser = L"S-1-5-21-1004336348-1177238915-682003330-1002";

TEST(RunLockNames, AreTheProductsInTheGlobalNamespace)
{
    EXPECT_EQ(runLockName(L"Vexo", machineWide), L"Global\\Setup-Vexo");
    EXPECT_EQ(upgradeHandoverName(L"Vexo", 1234, machineWide), L"Global\\Setup-Vexo-upgrade-1234");
    EXPECT_EQ(pendingRemovalName(L"Vexo", machineWide), L"Global\\Setup-Vexo-removal");
    EXPECT_EQ(runLockName(L"V\u00e9xo Pro", machineWide), L"Global\\Setup-V\u00e9xo Pro");
}

TEST(RunLockNames, KeepABackslashOutOfTheName)
{
    // A backslash would name a namespace path instead of an object.
    EXPECT_EQ(runLockName(L"a\\b", machineWide), L"Global\\Setup-a_b");
    EXPECT_EQ(runLockName(L"a\\b", aUser), L"Global\\Setup-a_b-user-S-1-5-21-1004336348-1177238915-682003330-1001");
}

TEST(RunLockNames, DifferByProduct)
{
    EXPECT_NE(runLockName(L"Vexo", machineWide), runLockName(L"Acme", machineWide));
    EXPECT_NE(upgradeHandoverName(L"Vexo", 1, machineWide), upgradeHandoverName(L"Vexo", 2, machineWide));
    EXPECT_NE(runLockName(L"Vexo", aUser), runLockName(L"Acme", aUser));
}

// A per-user product: one Setup per product and user, in every session of
// that user (Global), while another user's Setup of it goes its own way.
TEST(RunLockNames, OfAPerUserProductAreTheUsersInTheGlobalNamespace)
{
    EXPECT_EQ(runLockName(L"Vexo", aUser), L"Global\\Setup-Vexo-user-S-1-5-21-1004336348-1177238915-682003330-1001");
    EXPECT_EQ(upgradeHandoverName(L"Vexo", 1234, aUser),
              L"Global\\Setup-Vexo-user-S-1-5-21-1004336348-1177238915-682003330-1001-upgrade-1234");
    EXPECT_EQ(pendingRemovalName(L"Vexo", aUser),
              L"Global\\Setup-Vexo-user-S-1-5-21-1004336348-1177238915-682003330-1001-removal");

    const struct {
        const char* what;
        std::wstring one, other;
    } distinct[] = {
        {"run lock of two users", runLockName(L"Vexo", aUser), runLockName(L"Vexo", anotherUser)},
        {"run lock of a user and the machine", runLockName(L"Vexo", aUser), runLockName(L"Vexo", machineWide)},
        {"removal of two users", pendingRemovalName(L"Vexo", aUser), pendingRemovalName(L"Vexo", anotherUser)},
        {"removal of a user and the machine", pendingRemovalName(L"Vexo", aUser),
         pendingRemovalName(L"Vexo", machineWide)},
        {"handover of two users", upgradeHandoverName(L"Vexo", 7, aUser), upgradeHandoverName(L"Vexo", 7, anotherUser)},
    };
    for (const auto& names : distinct) EXPECT_NE(names.one, names.other) << names.what;
}

}  // namespace
