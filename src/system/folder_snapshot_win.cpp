/*
 * Snapshots and clean-up of a folder on Windows. listFolder walks a folder recursively with
 * FindFirstFileW and records each entry's path relative to the folder and its type.
 * removeEntriesAddedSince lists the folder again and removes, deepest first and each according to
 * its type, what entriesAddedSince reports. bytesOfFilesIn totals the file sizes. Links are
 * recorded but never entered. Paths beyond the length limits are silently skipped, so entries
 * there are neither listed nor removed.
 */
#include "system/folder_snapshot_win.h"

#include <windows.h>

#include "common/handles_win.h"
#include "common/path_text.h"
#include "system/removal_win.h"

namespace {

// As for every path Setup builds with the plain calls: within MAX_PATH, NUL
// included, and room for "\*" when a folder is listed.
constexpr std::size_t longestFolder = MAX_PATH - 4;
// A 256-character folder plus "\\*" and the NUL makes 259, within 260. An entry of 259 characters
// plus its NUL makes exactly 260.
constexpr std::size_t longestEntry = MAX_PATH - 1;

std::wstring joined(const std::wstring& base, const std::wstring& relative)
{
    return relative.empty() ? base : base + L"\\" + relative;
}

EntryType typeOf(DWORD attributes)
{
    // The reparse point is tested first, so a junction, which also carries the directory
    // attribute, counts as a link and is not descended.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryType::link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryType::directory : EntryType::file;
}

void listBelow(const std::wstring& root, const std::wstring& relative, std::vector<FolderEntry>& entries)
{
    const std::wstring folder = joined(root, relative);
    // A folder too long to search keeps its own entry but has no contents listed.
    if (folder.size() > longestFolder) return;
    WIN32_FIND_DATAW found;
    const FindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        // The + 1 is the backslash between root and path. An entry that is too long is dropped,
        // together with anything inside it.
        if (root.size() + 1 + path.size() > longestEntry) continue;
        const EntryType type = typeOf(found.dwFileAttributes);
        entries.push_back({path, type});
        if (type == EntryType::directory) listBelow(root, path, entries);
    } while (FindNextFileW(search.get(), &found));
}

std::uint64_t bytesBelow(const std::wstring& folder)
{
    if (folder.size() > longestFolder) return 0;
    WIN32_FIND_DATAW found;
    const FindHandle search(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!search) return 0;
    std::uint64_t bytes = 0;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        switch (typeOf(found.dwFileAttributes)) {
        case EntryType::file:
            // The size joins the high and low 32-bit halves into one 64-bit value.
            bytes += (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
            break;
        case EntryType::directory:
            bytes += bytesBelow(folder + L"\\" + name);
            break;
        case EntryType::link:
            // Links add no bytes, and nothing behind them is followed.
            break;
        }
    } while (FindNextFileW(search.get(), &found));
    return bytes;
}

}  // namespace

std::vector<FolderEntry> listFolder(const std::wstring& folder)
{
    // The trailing backslash is dropped so that joined paths never hold two in a row.
    const std::wstring root = withoutTrailingBackslash(folder);
    const DWORD attributes = GetFileAttributesW(root.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {};
    // The folder itself comes first, with the empty path. A path that names a file or a link lists
    // only that entry.
    std::vector<FolderEntry> entries{{L"", typeOf(attributes)}};
    if (entries.front().type == EntryType::directory) listBelow(root, L"", entries);
    return entries;
}

void removeFolderEntry(const std::wstring& path, EntryType type)
{
    switch (type) {
    case EntryType::link:
        deleteLink(path);
        break;
    case EntryType::directory:
        // Empty by now, unless something in it could not be removed.
        RemoveDirectoryW(path.c_str());
        break;
    case EntryType::file:
        deleteFileEntry(path);
        break;
    }
}

void removeEntriesAddedSince(const std::wstring& folder, const std::vector<FolderEntry>& before)
{
    const std::wstring root = withoutTrailingBackslash(folder);
    // If the folder did not exist when `before` was taken, its own "" entry counts as added. It
    // sorts last, and joined turns it back into root, so the folder itself is removed too.
    for (const FolderEntry& entry : entriesAddedSince(before, listFolder(folder)))
        removeFolderEntry(joined(root, entry.path), entry.type);
}

std::uint64_t bytesOfFilesIn(const std::wstring& folder)
{
    return bytesBelow(withoutTrailingBackslash(folder));
}
