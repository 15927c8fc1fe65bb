// Which processes a process descends from, proven by creation times: a
// parent id that was reused by a younger process ends the chain.
#include "system/process_ancestry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Ids = std::vector<std::uint32_t>;

// The uninstaller (30) under cmd.exe (20) under the installer (10) under
// Explorer (5).
const std::vector<ProcessRecord> upgrade = {{5, 1, 100}, {10, 5, 200}, {20, 10, 300}, {30, 20, 400}};

TEST(VerifiedAncestors, FollowsParentsThatAreOlderThanTheirChildren)
{
    struct Case {
        const char* name;
        std::vector<ProcessRecord> processes;
        std::uint32_t self;
        int levels;
        Ids expected;
    } const cases[] = {
        {"the whole chain", upgrade, 30, 8, {20, 10, 5}},
        {"at most the levels asked for", upgrade, 30, 2, {20, 10}},
        {"a parent that has ended", {{20, 10, 300}, {30, 20, 400}}, 30, 8, {20}},
        {"a parent id reused by a younger process", {{10, 5, 500}, {20, 10, 300}, {30, 20, 400}}, 30, 8, {20}},
        {"a parent whose creation time is unknown", {{10, 5, 0}, {20, 10, 300}, {30, 20, 400}}, 30, 8, {20}},
        {"its own creation time unknown", {{20, 10, 300}, {30, 20, 0}}, 30, 8, {}},
        {"not listed itself", upgrade, 99, 8, {}},
        {"its own parent", {{7, 7, 100}}, 7, 8, {}},
        {"ids that point at each other", {{1, 2, 100}, {2, 1, 100}}, 1, 8, {2}},
    };
    for (const Case& c : cases) EXPECT_EQ(verifiedAncestors(c.processes, c.self, c.levels), c.expected) << c.name;
}

}  // namespace
