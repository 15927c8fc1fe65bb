#pragma once

#include <string>

// Removing directory trees, and the uninstaller's last act.

// Deletes the directory (UTF-16, no trailing backslash) with everything in
// it, read-only entries included. True when the directory itself is gone.
// A junction or directory link is removed as a link; nothing behind it is
// touched. Entries whose full path exceeds 259 characters are left, and with
// them the directory.
bool deleteDirectoryTree(const std::wstring& path);

// Writes cleanup.bat into `workFolder` (the uninstaller's private work
// folder, UTF-16, with a trailing backslash), which waits until this
// executable has been deleted, removes `directory` (UTF-8, as given) and
// then the work folder with the script in it. Starts the script hidden
// through the system's own interpreter and returns at once: the caller ends
// the process, and the script goes on once the executable is free. True
// when the script is running; the work folder is then the script's to
// remove.
bool scheduleSelfDeletion(const std::string& directory, const std::wstring& workFolder);
