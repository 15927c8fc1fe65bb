#pragma once

#include <optional>
#include <string>

#include "common/disk_space.h"

// The space of the volume that holds `folder` (UTF-16), as the calling user
// may use it (quotas count); none when the system cannot tell.
std::optional<VolumeSpace> volumeSpaceOf(const std::wstring& folder);
