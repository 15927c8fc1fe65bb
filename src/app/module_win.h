#pragma once

#include <string>

// The running executable's own location, and its work directory in the
// user's temporary folder. All paths are UTF-16.

// Empty when the system cannot tell.
std::wstring modulePath();
std::wstring moduleDirectory();
std::wstring moduleBaseName();

// The temporary folder + moduleBaseName + "\", created if missing. It stays
// after the run; nothing deletes it.
std::wstring createWorkDirectory();
