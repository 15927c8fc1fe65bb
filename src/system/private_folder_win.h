#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/handles_win.h"

// A folder that only the system and administrators can use, for what an
// elevated Setup writes and later reads or runs. A folder the user can write
// to would let any of the user's programs change those files in between, or
// plant a link in their place that sends Setup's writes anywhere. A
// per-user Setup runs with the user's rights, so its folder is the user's
// alone: no other user can look into it.

// The security descriptor a private folder is created with: owned by
// Administrators, and a protected DACL (nothing inherited from the parent)
// that gives full control to SYSTEM and Administrators only, inherited by
// everything created inside; for a per-user product the user takes the
// place of Administrators (install_scope.h). Empty when the system cannot
// build it.
LocalMemory privateFolderSecurity();

// The system's own temporary folder, %SystemRoot%\Temp, found through the
// system rather than the environment (which the user controls); without a
// trailing backslash, empty when unknown.
std::wstring systemTemporaryFolder();

// Prefix + 32 hex digits from the system's random generator: a name that
// nobody can know before it is made.
std::wstring unpredictableName(std::wstring_view prefix);

// Creates a folder under `parent` with privateFolderSecurity set as it is
// created. The folder is always a new one: a name that exists already (a
// folder, a file, a link) is left alone and the next name from `nextName` is
// tried, up to `attempts` names in all. Returns the new folder's path with a
// trailing backslash; empty when none could be made.
std::wstring createPrivateFolder(const std::wstring& parent, const std::function<std::wstring()>& nextName,
                                 int attempts = 16);

// Holds the folder open for as long as the handle lives: while it is held
// the folder cannot be deleted or renamed, and it counts as a live run's
// (see stale_work_folders_win.h). Empty when the folder cannot be opened.
FileHandle holdFolder(const std::wstring& folder);
