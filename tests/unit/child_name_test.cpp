/*
 * Tests isChildName on a table: non-empty names of one or more components are children, even with
 * spaces, dots, three dots or non-ASCII letters. Empty names, dot, dot-dot, anything climbing out,
 * and leading, trailing or doubled separators are not.
 */
#include "system/child_name.h"

#include <gtest/gtest.h>

TEST(IsChildName, OnlyNamesStrictlyBelowTheParent)
{
    struct Case {
        const char* name;
        const wchar_t* childName;
        bool child;
    } const cases[] = {
        {"product", L"Vexo", true},
        {"with spaces and dots", L"Vexo Studio 2.0", true},
        {"non-ASCII", L"V\u00e9xo \u65e5\u672c", true},
        {"nested", L"Vendor\\Vexo", true},
        {"three dots", L"...", true},
        {"empty", L"", false},
        {"dot", L".", false},
        {"dot dot", L"..", false},
        {"climbs out", L"..\\Other", false},
        {"climbs out with a slash", L"../Other", false},
        {"climbs back", L"Vexo\\..", false},
        {"separator only", L"\\", false},
        {"trailing separator", L"Vexo\\", false},
        {"leading separator", L"\\Vexo", false},
        {"doubled separator", L"A\\\\B", false},
    };
    for (const Case& c : cases) {
        // Tags each expectation with its row's name, since the loop alone would not show which row
        // failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isChildName(c.childName), c.child);
    }
}
