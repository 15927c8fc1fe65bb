#pragma once

#include <optional>
#include <string>

#include "bundle/package_index.h"

// The package's index from the server (beside the run's package URL), without a
// window, while this thread keeps its windows alive: present only when the
// server has one, it arrives whole, and the publisher signed it as an index.
// No index, any failure on the way, a signature that fails: none, and
// nothing else changes. It is held in memory only; the work copy at
// `workPath` it passes through goes when the call returns.
std::optional<PackageIndex> fetchPackageIndex(const std::wstring& workPath);
