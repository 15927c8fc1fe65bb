#pragma once

#include <string>

// Files kept aside during an upgrade: a second name for the same file (a
// hard link) where the volume allows, a copy otherwise. Both only ever made
// inside folders that administrators alone can write, never through a folder
// the user can write. Paths are UTF-16.

// Makes `target` (which must not exist yet) hold what `source` holds: a hard
// link to it, or a copy when the system refuses one (another volume, a file
// system without links) or when another program holds the file without
// leave to delete it (a link could then not be removed while it holds it). False, and nothing left at `target`, when
// neither can be made. A link at `source` is never followed: only a plain
// file is kept.
bool keepFile(const std::wstring& source, const std::wstring& target);

// Whether both paths name one and the same plain file (one is a hard link of
// the other). False when either cannot be opened.
bool isSameFile(const std::wstring& first, const std::wstring& second);
