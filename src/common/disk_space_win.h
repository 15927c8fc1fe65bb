#pragma once

#include <optional>
#include <string>

#include "common/disk_space.h"

// The space of the volume that holds `folder` (UTF-16), as the calling user
// may use it (quotas count); none when the system cannot tell.
std::optional<VolumeSpace> volumeSpaceOf(const std::wstring& folder);

// The space of the volume that `folder` will be on: that of the folder
// itself, or of its nearest enclosing folder that exists when it does not
// exist yet. None when the system cannot tell for any of them.
std::optional<VolumeSpace> volumeSpaceOfNearestFolder(const std::wstring& folder);
