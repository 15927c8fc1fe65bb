#pragma once

#include <string>
#include <vector>

// What a folder held at one moment, and what was added to it since: the
// ground for taking back a failed installation's files without knowing
// which files the extraction wrote.

enum class EntryType { file, directory, link };

// An entry below a folder, by its path relative to the folder with
// backslashes ("bin\\tool.exe"); the folder itself is the empty path. A link
// (a junction, a symbolic link) is an entry of its own: what lies behind it
// is never listed.
struct FolderEntry {
    std::wstring path;
    EntryType type = EntryType::file;
    bool operator==(const FolderEntry&) const = default;
};

// The entries of `now` whose paths `before` does not hold, deepest first, so
// that every folder comes after everything in it and can be removed once
// those are gone.
std::vector<FolderEntry> entriesAddedSince(const std::vector<FolderEntry>& before,
                                           const std::vector<FolderEntry>& now);
