#pragma once

#include <string>

// Removing directory trees, and the uninstaller's last act.

// Deletes the directory (UTF-16, no trailing backslash) with everything in
// it, read-only entries included. True when the directory itself is gone.
// A junction or directory link is removed as a link; nothing behind it is
// touched. Entries whose full path exceeds 259 characters are left, and with
// them the directory.
bool deleteDirectoryTree(const std::wstring& path);

// Leaves %TEMP%\cleanup.bat, which waits until this executable has been
// deleted, removes the directory (UTF-8, as given) and then itself; starts
// it hidden and ends the process with exit code 0.
[[noreturn]] void scheduleSelfDeletion(const std::string& directory);
