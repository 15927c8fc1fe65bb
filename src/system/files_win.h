#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "common/byte_source.h"

// Writes the bytes as the whole new content of the file, replacing an
// earlier one. True when every byte was written.
bool replaceFileContents(const std::wstring& path, std::string_view bytes);

// Writes every byte of the source to the open file, from its current
// position. False when a read or a write fails.
bool copySourceInto(HANDLE file, const ByteSource& source);

// Creates the file, which must not exist yet (nor anything else of that
// name, a link included), with every byte of the source. False, and no file
// left behind, when it cannot.
bool writeNewFile(const std::wstring& path, const ByteSource& source);
bool writeNewFile(const std::wstring& path, std::string_view bytes);
