// The names of the objects through which the Setups of one product keep out
// of each other's way.
#include "app/run_lock.h"

#include <gtest/gtest.h>

namespace {

TEST(RunLockNames, AreTheProductsInTheGlobalNamespace)
{
    EXPECT_EQ(runLockName(L"Vexo"), L"Global\\Setup-Vexo");
    EXPECT_EQ(upgradeHandoverName(L"Vexo", 1234), L"Global\\Setup-Vexo-upgrade-1234");
    EXPECT_EQ(pendingRemovalName(L"Vexo"), L"Global\\Setup-Vexo-removal");
    EXPECT_EQ(runLockName(L"V\u00e9xo Pro"), L"Global\\Setup-V\u00e9xo Pro");
}

TEST(RunLockNames, KeepABackslashOutOfTheName)
{
    // A backslash would name a namespace path instead of an object.
    EXPECT_EQ(runLockName(L"a\\b"), L"Global\\Setup-a_b");
}

TEST(RunLockNames, DifferByProduct)
{
    EXPECT_NE(runLockName(L"Vexo"), runLockName(L"Acme"));
    EXPECT_NE(upgradeHandoverName(L"Vexo", 1), upgradeHandoverName(L"Vexo", 2));
}

}  // namespace
