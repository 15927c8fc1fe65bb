/*
 * Follows parent ids through a list of process records, starting at `self`, and accepts a parent
 * only when both creation times are known and the parent's is not later than its child's;
 * findProcess finds a record by a linear search on id.
 */
#include "system/process_ancestry.h"

#include <algorithm>

namespace {

const ProcessRecord* findProcess(const std::vector<ProcessRecord>& processes, std::uint32_t id)
{
    const auto found =
        std::find_if(processes.begin(), processes.end(), [id](const ProcessRecord& p) { return p.id == id; });
    return found == processes.end() ? nullptr : &*found;
}

}  // namespace

std::vector<std::uint32_t> verifiedAncestors(const std::vector<ProcessRecord>& processes, std::uint32_t self,
                                             int levels)
{
    std::vector<std::uint32_t> ancestors;
    auto inChain = [&](std::uint32_t id) {
        return id == self || std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end();
    };
    const ProcessRecord* child = findProcess(processes, self);
    while (child && child->creationTime != 0 && static_cast<int>(ancestors.size()) < levels) {
        // A parent id already in the chain (`self` included) ends the walk. For example, if self
        // 10 has parent 20 and 20 names 10 as its parent, the walk stops after 20.
        const ProcessRecord* parent = inChain(child->parentId) ? nullptr : findProcess(processes, child->parentId);
        if (!parent || parent->creationTime == 0 || parent->creationTime > child->creationTime) break;
        ancestors.push_back(parent->id);
        child = parent;
    }
    return ancestors;
}
