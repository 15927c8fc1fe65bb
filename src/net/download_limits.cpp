/*
 * Decides whether a download may go on: before the body from the announced file length, and while
 * reading from the bytes received. It checks the size bound first, then the volume's free space.
 * Each check returns the message to throw, or none to go on.
 */
#include "net/download_limits.h"

const char* const longerThanAnnouncedMessage = "Download failed: the server sent more than it announced";

namespace {

std::optional<std::string> spaceRefusal(const DownloadLimits& limits, std::uint64_t bytesToWrite)
{
    // Without volume information, space is not checked.
    if (!limits.volume || fitsWithReserve(*limits.volume, bytesToWrite)) return std::nullopt;
    return diskSpaceMessage(spaceNeededFor(*limits.volume, bytesToWrite), limits.volume->drive,
                            limits.volume->freeBytes);
}

bool pastMaximum(const DownloadLimits& limits, std::uint64_t fileBytes)
{
    // A maximum of 0 sets no bound.
    return limits.maxFileBytes != 0 && fileBytes > limits.maxFileBytes;
}

}  // namespace

std::string fileTooLargeMessage(std::uint64_t maxFileBytes)
{
    // A small package's signed length bounds its download too: "0 MB" would
    // say nothing.
    const std::string prefix = "Download failed: the file is larger than ";
    // Whole units, rounded down: 1572864 bytes reads as 1 MB.
    if (maxFileBytes >= 1024 * 1024) return prefix + std::to_string(maxFileBytes / (1024 * 1024)) + " MB";
    if (maxFileBytes >= 1024) return prefix + std::to_string(maxFileBytes / 1024) + " KB";
    return prefix + std::to_string(maxFileBytes) + " bytes";
}

std::optional<std::string> refusalBeforeBody(const DownloadLimits& limits, std::uint64_t offset,
                                             std::optional<std::uint64_t> fileLength)
{
    if (!fileLength) return std::nullopt;
    if (pastMaximum(limits, *fileLength)) return fileTooLargeMessage(limits.maxFileBytes);
    // Only the bytes still to come need room: a 1000-byte file resumed at 600 needs 400, and an
    // offset past the length needs none.
    return spaceRefusal(limits, *fileLength > offset ? *fileLength - offset : 0);
}

std::optional<std::string> refusalWhileReading(const DownloadLimits& limits, std::uint64_t offset,
                                               std::uint64_t bodyBytes, std::optional<std::uint64_t> announcedBody)
{
    if (announcedBody && bodyBytes > *announcedBody) return std::string(longerThanAnnouncedMessage);
    if (pastMaximum(limits, offset + bodyBytes)) return fileTooLargeMessage(limits.maxFileBytes);
    return spaceRefusal(limits, bodyBytes);
}
