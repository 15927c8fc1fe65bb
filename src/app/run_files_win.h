#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "common/handles_win.h"

// What a run of Setup keeps until it ends: its private work folder, and the
// files it holds open so that nobody can change them between their check and
// their use. exitSetup lets them go as the process ends. Safe to call from
// any thread.

// Makes the run's private work folder in the system's temporary folder,
// named `prefix` and random digits. False when it cannot be made.
bool createRunWorkFolder(std::wstring_view prefix);

// The work folder with a trailing backslash; empty before it is made.
std::wstring runWorkFolder();

// Keeps `file` open until Setup ends and returns its handle, through which
// the caller goes on reading it; null for a file that is not open.
HANDLE holdUntilExit(FileHandle file);

// The uninstaller's script, started from the work folder, removes the folder
// after the product folder; Setup then leaves it to the script.
void leaveWorkFolderToScript();

// Closes every held file (a work copy opened to be deleted on closing goes
// with it) and removes the work folder with whatever is left in it, unless
// it was left to the script. For exitSetup only: nothing held may be used
// afterwards.
void releaseRunFiles();
