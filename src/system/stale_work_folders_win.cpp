#include "system/stale_work_folders_win.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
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

bool isScriptName(const std::wstring& name)
{
    return CompareStringOrdinal(name.c_str(), -1, L"cleanup.bat", -1, TRUE) == CSTR_EQUAL;
}

bool holdsOnlyPlainFiles(const std::vector<ListedEntry>& entries, bool scriptAllowed)
{
    for (const ListedEntry& entry : entries) {
        if (!isPlainFile(entry.attributes)) return false;
        if (!scriptAllowed && isScriptName(entry.name)) return false;
    }
    return true;
}

// The first bytes of the file open at `file`, as far as a script of the
// uninstaller goes; nothing when they cannot be read.
std::optional<std::string> leadingText(HANDLE file)
{
    std::string text(64 * 1024, '\0');
    DWORD read = 0;
    if (!ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr)) return std::nullopt;
    text.resize(read);
    return text;
}

// Its script, read through the handle that checked it is a plain file:
// whether `isStale` takes it for one that nothing runs any more.
bool scriptIsStale(const std::wstring& folder, const std::vector<ListedEntry>& entries,
                   const std::function<bool(std::string_view)>& isStale)
{
    for (const ListedEntry& entry : entries) {
        if (!isScriptName(entry.name)) continue;
        const FileHandle script(CreateFileW((folder + L"\\" + entry.name).c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        const std::optional<DWORD> attributes = script ? attributesOf(script.get()) : std::nullopt;
        if (!attributes || !isPlainFile(*attributes)) return false;
        const std::optional<std::string> text = leadingText(script.get());
        return text && isStale(*text);
    }
    return false;
}

// Every file is opened before any is deleted, so that a folder with one file
// that cannot go keeps all of them. A folder with a removal script in it is
// taken only when `isStaleScript` is given and takes the script for stale.
void removeIfLeftOver(const std::wstring& folder, const std::function<bool(std::string_view)>& isStaleScript = {})
{
    const FileHandle handle = openForRemoval(folder);
    if (!handle) return;
    const std::optional<DWORD> attributes = attributesOf(handle.get());
    if (!attributes || !(*attributes & FILE_ATTRIBUTE_DIRECTORY) || (*attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return;
    const std::optional<std::vector<ListedEntry>> entries = entriesOf(handle.get());
    if (!entries || !holdsOnlyPlainFiles(*entries, static_cast<bool>(isStaleScript))) return;
    if (isStaleScript && !scriptIsStale(folder, *entries, isStaleScript)) return;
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

std::vector<std::wstring> workFoldersNamed(const std::wstring& parent,
                                           std::initializer_list<std::wstring_view> prefixes)
{
    std::vector<std::wstring> candidates;
    {
        WIN32_FIND_DATAW entry;
        const FindHandle search(FindFirstFileW((parent + L"\\*").c_str(), &entry));
        if (!search) return candidates;
        do {
            // A link is no work folder, whatever its name: on a system that
            // opens a link's target (Wine does), this is what keeps it out.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && hasWorkFolderName(entry.cFileName, prefixes))
                candidates.push_back(parent + L"\\" + entry.cFileName);
        } while (FindNextFileW(search.get(), &entry));
    }
    return candidates;
}

}  // namespace

void removeStaleWorkFolders(const std::wstring& parent, std::initializer_list<std::wstring_view> prefixes)
{
    if (parent.empty()) return;
    for (const std::wstring& folder : workFoldersNamed(parent, prefixes)) removeIfLeftOver(folder);
}

void removeStaleScriptFolders(const std::wstring& parent, std::wstring_view prefix,
                              const std::function<bool(std::string_view)>& isStale)
{
    if (parent.empty() || !isStale) return;
    for (const std::wstring& folder : workFoldersNamed(parent, {prefix})) removeIfLeftOver(folder, isStale);
}
