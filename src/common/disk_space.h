#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A volume's space as the system reports it, and the drive it is known by
// ("C:").
struct VolumeSpace {
    std::uint64_t freeBytes = 0;
    std::uint64_t totalBytes = 0;
    std::string drive;
};

// The free space Setup leaves on a volume it writes to: 512 MiB, or 5 % of
// the volume when that is more, so that the system and other programs keep
// room to work.
std::uint64_t freeSpaceReserve(std::uint64_t volumeBytes);

// The space writing `bytes` needs: the bytes themselves and the reserve.
std::uint64_t spaceNeededFor(const VolumeSpace& volume, std::uint64_t bytes);

bool fitsWithReserve(const VolumeSpace& volume, std::uint64_t bytes);

// The free space unpacking a package of `bytes` needs: its files and a tenth
// more for the file system's own records and the clusters that files only
// partly fill. At most the largest 64-bit value.
std::uint64_t spaceNeededToUnpack(std::uint64_t bytes);

// The folder that holds `folder` (a Windows path, with or without a trailing
// backslash), with a trailing backslash: "C:\Program Files\" for
// "C:\Program Files\Vexo\". Empty for a drive's root ("C:\") and for a
// path without a backslash.
std::wstring enclosingFolder(std::wstring_view folder);

// "Not enough disk space: N MB needed on D:, M MB available." (in the run's
// language) with
// megabytes of 1 MiB, the need rounded up and the space available rounded
// down, so the numbers never suggest that it would have fitted.
std::string diskSpaceMessage(std::uint64_t neededBytes, const std::string& drive, std::uint64_t availableBytes);
