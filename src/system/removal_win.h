#pragma once

#include <string>

// Removing directory trees, and the uninstaller's last act.

// Deletes the directory (UTF-16, no trailing backslash) with everything in
// it, read-only entries included. True when the directory itself is gone.
// A junction or directory link is removed as a link; nothing behind it is
// touched. Entries whose full path exceeds 259 characters are left, and with
// them the directory.
bool deleteDirectoryTree(const std::wstring& path);

// Deletes a junction or symbolic link itself, never what it points to. False
// when `path` cannot be opened as a link (a system that opens the target
// instead, as Wine does, gets nothing deleted).
bool deleteLink(const std::wstring& path);

// Deletes a file, a read-only one too. True when it is gone.
bool deleteFileEntry(const std::wstring& path);

// Writes cleanup.bat into `workFolder` (the uninstaller's private work
// folder, UTF-16, with a trailing backslash), which waits until this
// executable has been deleted, removes `directory` (UTF-8, as given) and
// then the work folder with the script in it. Starts the script hidden
// through the system's own interpreter and returns at once: the caller ends
// the process, and the script goes on once the executable is free. With a
// `pendingRemovalName`, a named event of that name exists until the script
// has finished with `directory` (the script inherits a handle to it), so
// that others can wait for the removal (removalPending). True when the
// script is running; the work folder is then the script's to remove.
bool scheduleSelfDeletion(const std::string& directory, const std::wstring& workFolder,
                          const std::wstring& pendingRemovalName);

// Whether a script started by scheduleSelfDeletion with this name is still
// at work.
bool removalPending(const std::wstring& pendingRemovalName);
