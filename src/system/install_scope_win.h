#pragma once

#include <windows.h>

#include <string>

#include "system/install_scope.h"

// What the built-in install scope (install_scope.h) means on this machine:
// the folders, the registry root and the lock names of this build's
// installations. A machine-wide product lives in Program Files, the
// all-users Start menu and HKEY_LOCAL_MACHINE; a per-user product in the
// user's own programs folder, Start menu and HKEY_CURRENT_USER, and never
// writes anywhere else.

// The SID of the user this process runs as, in text ("S-1-5-21-…"); empty
// when the system cannot tell.
std::wstring currentUserSid();

// Whose Setups share one run lock (run_lock.h): empty for a machine-wide
// product, the user's SID for a per-user one.
std::wstring runLockUser();

// Program Files as the system reports it; "C:\Program Files\" when it cannot.
std::wstring programFilesFolder();

// The user's own programs folder (usually %LOCALAPPDATA%\Programs), made
// when it does not exist yet; empty when the system cannot tell.
std::wstring userProgramsFolder();

// The folder that holds the product's installation folder.
std::wstring installationsFolder();

// The registry root of the product's uninstall entry.
HKEY uninstallEntryRoot();

// The shell's folder (a CSIDL) that holds the product's Start-menu folder,
// and where it lies when the shell cannot tell (null: nowhere known).
int startMenuProgramsCsidl();
const wchar_t* startMenuProgramsFallback();

// The folder in which Setup makes its private work folder, without a
// trailing backslash: the system's own temporary folder for a machine-wide
// product, which the user cannot redirect; the user's temporary folder for
// a per-user one, whose Setup has no more rights than the user anyway and
// must not write outside the user's profile.
std::wstring workFolderParent();
