#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/folder_changes.h"

// Taking back what a failed installation added to its folder, whatever wrote
// it: the folder is listed before, and what is new afterwards is removed.

// Every entry in `folder` (UTF-16, with or without a trailing backslash)
// and below it, the folder itself as the empty path; nothing when the folder
// does not exist. Links are listed as links and not entered; entries whose
// paths are too long for the system's plain calls are left out.
std::vector<FolderEntry> listFolder(const std::wstring& folder);

// Removes one entry of a listing: a link as a link (never what it points
// to), a folder only when it is empty, a file. What cannot go stays.
void removeFolderEntry(const std::wstring& path, EntryType type);

// Removes, deepest first, every entry of `folder` that `before` (a listing
// made earlier) does not hold: files (read-only ones too), then the folders
// that held them, the folder itself when it was not there before. A link is
// removed as a link, never followed. What cannot be removed stays, and so
// does whatever holds it.
void removeEntriesAddedSince(const std::wstring& folder, const std::vector<FolderEntry>& before);

// The bytes of every file in `folder` and below it, as the folder listing
// reports them: one walk, no call per file. Links are neither counted nor
// entered; 0 when the folder does not exist.
std::uint64_t bytesOfFilesIn(const std::wstring& folder);
