/*
 * Works out how much free space a write or an unpack needs and words the shortfall. A write needs
 * a reserve of 512 MiB or a twentieth of the volume, whichever is larger; an unpack needs a tenth
 * more. Each sum is capped at the largest 64-bit value instead of overflowing.
 */
#include "common/disk_space.h"

#include <algorithm>
#include <limits>

#include "text/display_language.h"

namespace {

constexpr std::uint64_t mebibyte = 1024 * 1024;
constexpr std::uint64_t minimumReserve = 512 * mebibyte;
constexpr std::uint64_t reserveShareDivisor = 20;  // 5 %

}  // namespace

std::uint64_t freeSpaceReserve(std::uint64_t volumeBytes)
{
    // A 100 GiB volume gives 5 GiB; below 10 GiB the 512 MiB floor wins.
    return std::max(minimumReserve, volumeBytes / reserveShareDivisor);
}

std::uint64_t spaceNeededFor(const VolumeSpace& volume, std::uint64_t bytes)
{
    const std::uint64_t reserve = freeSpaceReserve(volume.totalBytes);
    if (bytes > std::numeric_limits<std::uint64_t>::max() - reserve) return std::numeric_limits<std::uint64_t>::max();
    return bytes + reserve;
}

bool fitsWithReserve(const VolumeSpace& volume, std::uint64_t bytes)
{
    return spaceNeededFor(volume, bytes) <= volume.freeBytes;
}

std::uint64_t spaceNeededToUnpack(std::uint64_t bytes)
{
    // The tenth is rounded up: 101 bytes gives a margin of 11, so 112 in all.
    const std::uint64_t margin = bytes / 10 + (bytes % 10 != 0 ? 1 : 0);
    if (bytes > std::numeric_limits<std::uint64_t>::max() - margin) return std::numeric_limits<std::uint64_t>::max();
    return bytes + margin;
}

std::wstring enclosingFolder(std::wstring_view folder)
{
    // One trailing backslash is dropped first, so "C:\A\B\" yields "C:\A\" and not itself; "C:\"
    // becomes "C:", which has no backslash, so the result is empty.
    if (folder.ends_with(L'\\')) folder.remove_suffix(1);
    const std::size_t separator = folder.rfind(L'\\');
    if (separator == std::wstring_view::npos) return {};
    return std::wstring(folder.substr(0, separator + 1));
}

std::string diskSpaceMessage(std::uint64_t neededBytes, const std::string& drive, std::uint64_t availableBytes)
{
    const std::uint64_t neededMb = neededBytes / mebibyte + (neededBytes % mebibyte != 0 ? 1 : 0);
    const std::uint64_t availableMb = availableBytes / mebibyte;
    return formatText(texts().notEnoughDiskSpace, {{"needed", std::to_string(neededMb)},
                                                    {"drive", drive},
                                                    {"available", std::to_string(availableMb)}});
}
