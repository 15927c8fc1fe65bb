/*
 * Asks the system for a folder's free space, total space and drive name. A folder not yet created
 * is measured by the nearest existing folder above it.
 */
#include "common/disk_space_win.h"

#include <windows.h>

#include "common/file_attributes_win.h"
#include "common/strings_win.h"

namespace {

// "C:" for a folder on drive C, the share's root for a network folder.
std::wstring driveNameOf(const std::wstring& folder)
{
    wchar_t root[MAX_PATH + 1] = {};
    // When the volume root cannot be found, the first two characters are used: "C:" for "C:\Foo\".
    if (!GetVolumePathNameW(folder.c_str(), root, MAX_PATH)) return folder.substr(0, 2);
    std::wstring name = root;
    if (name.size() > 1 && name.back() == L'\\') name.pop_back();
    return name;
}

}  // namespace

std::optional<VolumeSpace> volumeSpaceOf(const std::wstring& folder)
{
    ULARGE_INTEGER freeForCaller{};
    ULARGE_INTEGER total{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &freeForCaller, &total, nullptr)) return std::nullopt;
    return VolumeSpace{freeForCaller.QuadPart, total.QuadPart, toNarrow(driveNameOf(folder))};
}

std::optional<VolumeSpace> volumeSpaceOfNearestFolder(const std::wstring& folder)
{
    // Each step moves to the enclosing folder and stops once that is empty, after a drive root or
    // a path without a backslash.
    for (std::wstring candidate = folder; !candidate.empty(); candidate = enclosingFolder(candidate)) {
        if (directoryExists(candidate)) return volumeSpaceOf(candidate);
    }
    return std::nullopt;
}
