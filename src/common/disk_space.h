#pragma once

#include <cstdint>
#include <string>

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

// "Not enough disk space: N MB needed on D:, M MB available." with
// megabytes of 1 MiB, the need rounded up and the space available rounded
// down, so the numbers never suggest that it would have fitted.
std::string diskSpaceMessage(std::uint64_t neededBytes, const std::string& drive, std::uint64_t availableBytes);
