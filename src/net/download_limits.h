#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/disk_space.h"

// What a download may write, whatever the server sends: a file no larger
// than `maxFileBytes` (0: no such limit), and never so much that the volume
// keeps less than its reserve free.
struct DownloadLimits {
    std::uint64_t maxFileBytes = 0;
    std::optional<VolumeSpace> volume;  // as the attempt began; none when the system could not tell
};

// Why the body of an answer must not be read at all: a file announced
// larger than the limit, or one the volume cannot hold. `offset` is what the
// file already holds; `fileLength` the length of the whole file, when known.
std::optional<std::string> refusalBeforeBody(const DownloadLimits& limits, std::uint64_t offset,
                                             std::optional<std::uint64_t> fileLength);

// Why reading must stop once the body has brought `bodyBytes` bytes (the
// piece in hand included, not yet written): more than the answer announced,
// a file past the limit, or a volume about to lose its reserve.
std::optional<std::string> refusalWhileReading(const DownloadLimits& limits, std::uint64_t offset,
                                               std::uint64_t bodyBytes, std::optional<std::uint64_t> announcedBody);

// "Download failed: the file is larger than 8 MB" (below 1 MB in KB, below
// 1 KB in bytes)
std::string fileTooLargeMessage(std::uint64_t maxFileBytes);
extern const char* const longerThanAnnouncedMessage;
