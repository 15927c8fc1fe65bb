// What a failed installation added to its folder, in the order it can be
// removed: everything new, deepest first, nothing that was there before.
#include "system/folder_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// These builders make entries whose paths are relative to the installation folder. The folder
// itself is the empty path, and a backslash separates path parts.
FolderEntry file(const wchar_t* path) { return {path, EntryType::file}; }
FolderEntry folder(const wchar_t* path) { return {path, EntryType::directory}; }
FolderEntry link(const wchar_t* path) { return {path, EntryType::link}; }

// Every entry comes after everything inside it.
bool deepestFirst(const std::vector<FolderEntry>& entries)
{
    // Checks every pair with i before j. The order is wrong if a later entry lies inside an
    // earlier one, meaning its path starts with the earlier path plus a backslash. It is also
    // wrong if the root (the empty path) has anything after it. The root can pass only as the last
    // entry, because no pair follows it there.
    for (std::size_t i = 0; i < entries.size(); ++i)
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
            const std::wstring& inner = entries[j].path;
            const std::wstring& outer = entries[i].path;
            if (outer.empty() || inner.starts_with(outer + L"\\")) return false;
        }
    return true;
}

TEST(EntriesAddedSince, AFolderThatWasNotThereGoesWhole)
{
    const std::vector<FolderEntry> now = {folder(L""),       folder(L"bin"), file(L"bin\\tool.exe"),
                                          folder(L"data"),   folder(L"data\\deep"), file(L"data\\deep\\blob.bin"),
                                          file(L"vexo.exe")};
    // Nothing existed before, so every entry is new, the root included, and the root must come out
    // last.
    const std::vector<FolderEntry> added = entriesAddedSince({}, now);
    EXPECT_EQ(added.size(), now.size());
    EXPECT_TRUE(deepestFirst(added));
    EXPECT_EQ(added.back(), folder(L""));
}

TEST(EntriesAddedSince, WhatWasThereStays)
{
    const std::vector<FolderEntry> before = {folder(L""), file(L"notes.txt"), folder(L"data"),
                                             file(L"data\\mine.txt"), link(L"shared")};
    const std::vector<FolderEntry> now = {folder(L""),         file(L"notes.txt"),  folder(L"data"),
                                          file(L"data\\mine.txt"), file(L"data\\new.bin"), link(L"shared"),
                                          folder(L"bin"),      file(L"bin\\tool.exe"), file(L"vexo.exe")};
    // Only entries missing from before come back. data\new.bin lies inside data, which was there
    // before, so data stays; bin is new and follows its tool.exe. The expected list also fixes the
    // relative order of entries that do not contain one another.
    const std::vector<FolderEntry> added = entriesAddedSince(before, now);
    const std::vector<FolderEntry> expected = {file(L"data\\new.bin"), file(L"bin\\tool.exe"), folder(L"bin"),
                                               file(L"vexo.exe")};
    EXPECT_EQ(added, expected);
}

TEST(EntriesAddedSince, NothingNewNothingToRemove)
{
    const std::vector<FolderEntry> same = {folder(L""), file(L"a.txt")};
    // Two identical lists and two empty lists must both give nothing to remove.
    EXPECT_TRUE(entriesAddedSince(same, same).empty());
    EXPECT_TRUE(entriesAddedSince({}, {}).empty());
}

}  // namespace
