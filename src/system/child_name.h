#pragma once

#include <string_view>

// True when parent + "\\" + name names something strictly inside parent.
// The removals that take a product name (Start-menu folder, uninstall key)
// refuse any other name: an empty product name would otherwise make them
// delete every program's Start-menu folder or uninstall entry.
bool isChildName(std::wstring_view name);
