#include "system/removal_win.h"

#include "common/handles_win.h"
#include "common/path_text.h"
#include "common/strings_win.h"
#include "system/cleanup_script.h"
#include "system/files_win.h"
#include "system/processes_win.h"


namespace {

// Every path is built within MAX_PATH, NUL included; the enumeration of a
// directory needs room for "\\*" as well.
constexpr size_t longestDirectory = MAX_PATH - 4;
constexpr size_t longestEntry = MAX_PATH - 1;

bool isDotEntry(const wchar_t* name)
{
    return lstrcmpW(name, L".") == 0 || lstrcmpW(name, L"..") == 0;
}

void clearReadOnly(const std::wstring& path, DWORD attributes)
{
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
}

}  // namespace

// The handle is checked to be the link and not what it points to: a system
// that cannot open links as such (Wine opens the target) would otherwise
// delete the target.
bool deleteLink(const std::wstring& path)
{
    const FileHandle link(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!link) return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(link.get(), FileAttributeTagInfo, &tag, sizeof(tag)) ||
        !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return false;
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(link.get(), FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
}

bool deleteFileEntry(const std::wstring& path)
{
    clearReadOnly(path, GetFileAttributesW(path.c_str()));
    return DeleteFileW(path.c_str()) != FALSE;
}

namespace {

void deleteEntry(const std::wstring& path, DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        deleteLink(path);
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        deleteDirectoryTree(path);
    } else {
        deleteFileEntry(path);
    }
}

// False when the directory cannot be listed: it is not there, or not ours
// to empty.
bool deleteContents(const std::wstring& path)
{
    WIN32_FIND_DATAW entry;
    const FindHandle search(FindFirstFileW((path + L"\\*").c_str(), &entry));
    if (!search) return false;
    do {
        if (isDotEntry(entry.cFileName)) continue;
        const std::wstring entryPath = path + L"\\" + entry.cFileName;
        if (entryPath.size() > longestEntry) continue;
        deleteEntry(entryPath, entry.dwFileAttributes);
    } while (FindNextFileW(search.get(), &entry));
    return true;
}

// The script runs through the system's own interpreter by full path, never
// through the shell's association for batch files, which the user's part of
// the registry can change. /d leaves out the interpreter's AutoRun commands,
// which the user can set as well. It starts in the system folder: a process
// whose current folder is the product's or the work folder would keep that
// folder from being removed. It inherits `removalMark` (when there is one)
// and so keeps the object alive until it ends.
bool startScript(const std::wstring& system, const std::wstring& scriptPath, HANDLE removalMark)
{
    const std::wstring interpreter = system + L"\\cmd.exe";
    const std::wstring commandLine = L"\"" + interpreter + L"\" /d /c \"\"" + scriptPath + L"\"\"";
    return static_cast<bool>(startHidden(interpreter, commandLine, system, removalMark));
}

// The named event that says a removal is under way, inheritable; empty
// without a name or when it cannot be made.
KernelHandle createRemovalMark(const std::wstring& name)
{
    if (name.empty()) return KernelHandle();
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    return KernelHandle(CreateEventW(&inheritable, TRUE, FALSE, name.c_str()));
}

}  // namespace

bool deleteDirectoryTree(const std::wstring& path)
{
    if (path.empty() || path.size() > longestDirectory) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return deleteLink(path);
    }
    if (!deleteContents(path)) return false;
    clearReadOnly(path, GetFileAttributesW(path.c_str()));
    return RemoveDirectoryW(path.c_str()) != FALSE;
}

bool scheduleSelfDeletion(const std::string& directory, const std::wstring& workFolder,
                          const std::wstring& pendingRemovalName)
{
    const std::wstring system = systemFolder();
    const std::wstring executable = ownExecutablePath();
    if (system.empty() || executable.empty() || workFolder.empty()) return false;
    const std::wstring scriptPath = workFolder + L"cleanup.bat";
    const CleanupScript script = cleanupScript(
        {toNarrow(executable), directory, toNarrow(withoutTrailingBackslash(workFolder)), toNarrow(system)});
    if (!writeNewFile(scriptPath, script.text)) return false;
    // The script inherits this process's environment.
    for (const EnvironmentVariable& variable : script.environment) {
        SetEnvironmentVariableW(toWide(variable.name).c_str(), toWide(variable.value).c_str());
    }
    // The script holds its own handle from the moment it starts.
    const KernelHandle removalMark = createRemovalMark(pendingRemovalName);
    return startScript(system, scriptPath, removalMark.get());
}

bool removalPending(const std::wstring& pendingRemovalName)
{
    return static_cast<bool>(KernelHandle(OpenEventW(SYNCHRONIZE, FALSE, pendingRemovalName.c_str())));
}
