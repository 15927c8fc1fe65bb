#pragma once

#include <string>

#include "common/handles_win.h"

// The running executable's own location. All paths are UTF-16.

// Empty when the system cannot tell.
std::wstring modulePath();
std::wstring moduleDirectory();
std::wstring moduleBaseName();

// Opens the running executable's file for reading, without letting anyone
// write, rename or delete it while the handle is held: Setup copies itself
// from this handle, so a file renamed and replaced meanwhile changes nothing.
// Empty when the file cannot be opened, or when it is not the program that
// runs (renamed and replaced before Setup could open it).
FileHandle openOwnExecutable();

// True when the file's PE headers are those of the image that runs.
bool isRunningImage(HANDLE file);
