#pragma once

#include <cstdint>
#include <vector>

// Which processes a process descends from, from a list of the running ones.
// Process ids are reused once a process has ended, so a parent id alone
// proves nothing: a parent counts only when it was created no later than
// its child.

struct ProcessRecord {
    std::uint32_t id = 0;
    std::uint32_t parentId = 0;
    std::uint64_t creationTime = 0;  // in the system's 100-ns units; 0 when it cannot be read
};

// The ancestors of `self`, nearest first, at most `levels` of them. The chain
// ends at a parent that is not listed, whose creation time is unknown, that
// was created after its child (its id was reused), or that is in the chain
// already.
std::vector<std::uint32_t> verifiedAncestors(const std::vector<ProcessRecord>& processes, std::uint32_t self,
                                             int levels);
