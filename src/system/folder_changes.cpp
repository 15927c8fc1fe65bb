/*
 * Compares two listings of one folder by path alone, so an entry whose type changed does not count
 * as added.
 */
#include "system/folder_changes.h"

#include <algorithm>
#include <set>

namespace {

std::ptrdiff_t depthOf(const std::wstring& path)
{
    // -1 sorts the folder itself after every entry, including those at depth 0.
    if (path.empty()) return -1;  // the folder itself
    return std::count(path.begin(), path.end(), L'\\');
}

}  // namespace

std::vector<FolderEntry> entriesAddedSince(const std::vector<FolderEntry>& before,
                                           const std::vector<FolderEntry>& now)
{
    std::set<std::wstring> existing;
    for (const FolderEntry& entry : before) existing.insert(entry.path);
    std::vector<FolderEntry> added;
    for (const FolderEntry& entry : now)
        if (!existing.contains(entry.path)) added.push_back(entry);
    // For example, "a\\b" (depth 1) sorts before "a" (depth 0), which sorts before "" (depth -1).
    // A stable sort keeps listing order within each depth.
    std::stable_sort(added.begin(), added.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return depthOf(a.path) > depthOf(b.path);
    });
    return added;
}
