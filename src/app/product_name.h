#pragma once

#include <string_view>

// The configured product name becomes a folder under Program Files, a
// Start-menu folder and a registry key. A name that is empty, "." or "..",
// holds a character Windows forbids in file names, or ends in a space or a
// full stop would make those paths name a parent folder or nothing valid.
bool isUsableProductName(std::string_view utf8);
