#include "system/stale_work_folders_win.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "common/handles_win.h"
#include "system/work_folder_names.h"

namespace {

struct ListedEntry {
    std::wstring name;
    DWORD attributes = 0;
};

// For deletion, sharing reading and writing only: the open fails while a
// run holds the folder (its handle does not share deletion), and while this
// handle is open no run can take the folder and nobody can rename it, so the
// paths below keep naming what is inside it.
FileHandle openForRemoval(const std::wstring& folder)
{
    return FileHandle(CreateFileW(folder.c_str(), DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

std::optional<DWORD> attributesOf(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof(tag))) return std::nullopt;
    return tag.FileAttributes;
}

bool markForDeletion(HANDLE handle)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
}

// The folder's entries, read through its handle: a search by path would
// open the folder again, which this handle's share mode refuses. None when
// they cannot be read.
std::optional<std::vector<ListedEntry>> entriesOf(HANDLE folder)
{
    std::vector<ListedEntry> entries;
    std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));  // aligned as the records need
    for (bool first = true;; first = false) {
        if (!GetFileInformationByHandleEx(folder, first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo,
                                          buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)))) {
            if (GetLastError() == ERROR_NO_MORE_FILES) return entries;
            return std::nullopt;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
        for (std::size_t offset = 0;;) {
            const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + offset);
            std::wstring name(record->FileName, record->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") entries.push_back({std::move(name), record->FileAttributes});
            if (record->NextEntryOffset == 0) break;
            offset += record->NextEntryOffset;
        }
    }
}

bool isPlainFile(DWORD attributes)
{
    return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// Opened for deletion and checked through that handle: whatever the name
// was when the folder was listed, only a plain file is taken, and not a
// read-only one, which the system would refuse to delete. Empty for anything
// else, and for a file open elsewhere without leave to delete it.
FileHandle openPlainFileForDeletion(const std::wstring& path)
{
    FileHandle file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return file;
    const std::optional<DWORD> attributes = attributesOf(file.get());
    if (!attributes || !isPlainFile(*attributes) || (*attributes & FILE_ATTRIBUTE_READONLY)) return FileHandle();
    return file;
}

bool holdsOnlyPlainFiles(const std::vector<ListedEntry>& entries)
{
    for (const ListedEntry& entry : entries) {
        if (!isPlainFile(entry.attributes)) return false;
        if (CompareStringOrdinal(entry.name.c_str(), -1, L"cleanup.bat", -1, TRUE) == CSTR_EQUAL) return false;
    }
    return true;
}

// Every file is opened before any is deleted, so that a folder with one file
// that cannot go keeps all of them.
void removeIfLeftOver(const std::wstring& folder)
{
    const FileHandle handle = openForRemoval(folder);
    if (!handle) return;
    const std::optional<DWORD> attributes = attributesOf(handle.get());
    if (!attributes || !(*attributes & FILE_ATTRIBUTE_DIRECTORY) || (*attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return;
    const std::optional<std::vector<ListedEntry>> entries = entriesOf(handle.get());
    if (!entries || !holdsOnlyPlainFiles(*entries)) return;
    std::vector<FileHandle> files;
    for (const ListedEntry& entry : *entries) {
        files.push_back(openPlainFileForDeletion(folder + L"\\" + entry.name));
        if (!files.back()) return;
    }
    for (const FileHandle& file : files)
        if (!markForDeletion(file.get())) return;
    files.clear();  // the files go as their handles close
    // And the folder as this handle closes.
    markForDeletion(handle.get());
}

bool hasWorkFolderName(std::wstring_view name, std::initializer_list<std::wstring_view> prefixes)
{
    for (const std::wstring_view prefix : prefixes)
        if (isUnpredictableName(name, prefix)) return true;
    return false;
}

}  // namespace

void removeStaleWorkFolders(const std::wstring& parent, std::initializer_list<std::wstring_view> prefixes)
{
    if (parent.empty()) return;
    std::vector<std::wstring> candidates;
    {
        WIN32_FIND_DATAW entry;
        const FindHandle search(FindFirstFileW((parent + L"\\*").c_str(), &entry));
        if (!search) return;
        do {
            // A link is no work folder, whatever its name: on a system that
            // opens a link's target (Wine does), this is what keeps it out.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && hasWorkFolderName(entry.cFileName, prefixes))
                candidates.push_back(parent + L"\\" + entry.cFileName);
        } while (FindNextFileW(search.get(), &entry));
    }
    for (const std::wstring& folder : candidates) removeIfLeftOver(folder);
}
