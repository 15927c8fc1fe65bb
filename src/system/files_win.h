#pragma once

#include <string>
#include <string_view>

// Writes the bytes as the whole new content of the file, replacing an
// earlier one. True when every byte was written.
bool replaceFileContents(const std::wstring& path, std::string_view bytes);
