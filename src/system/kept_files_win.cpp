#include "system/kept_files_win.h"

#include <windows.h>

#include <optional>

#include "common/handles_win.h"

namespace {

// Opened without access to the content, so that whoever holds the file
// (even sharing nothing but reading) does not stand in the way, and as
// itself should it be a link.
FileHandle openForIdentity(const std::wstring& path)
{
    return FileHandle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

std::optional<BY_HANDLE_FILE_INFORMATION> plainFileInformation(const std::wstring& path)
{
    const FileHandle file = openForIdentity(path);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file || !GetFileInformationByHandle(file.get(), &information)) return std::nullopt;
    if (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
    return information;
}

// Whether the file could be deleted now: nobody holds it without leave to
// delete it.
bool deletableNow(const std::wstring& path)
{
    return static_cast<bool>(FileHandle(CreateFileW(path.c_str(), DELETE,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                                    nullptr)));
}

}  // namespace

bool keepFile(const std::wstring& source, const std::wstring& target)
{
    if (!plainFileInformation(source)) return false;
    // A file held open without leave to delete it (as a virus scanner may
    // hold one) is copied: no name of it, a link's neither, can be removed
    // while it is held, and what is kept must go when the upgrade ends.
    if (deletableNow(source) && CreateHardLinkW(target.c_str(), source.c_str(), nullptr)) return true;
    // A copy fails when the target exists; a half-made one is not left.
    if (CopyFileW(source.c_str(), target.c_str(), TRUE)) return true;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) DeleteFileW(target.c_str());
    return false;
}

bool isSameFile(const std::wstring& first, const std::wstring& second)
{
    const std::optional<BY_HANDLE_FILE_INFORMATION> a = plainFileInformation(first);
    const std::optional<BY_HANDLE_FILE_INFORMATION> b = plainFileInformation(second);
    return a && b && a->dwVolumeSerialNumber == b->dwVolumeSerialNumber && a->nFileIndexHigh == b->nFileIndexHigh &&
           a->nFileIndexLow == b->nFileIndexLow;
}
