#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

// Hands the file to the shell's "open" verb with the given SEE_MASK_ flags
// and show command. True when the shell accepted the request. A process
// handle that the flags ask for is closed again: nobody here waits for it.
bool shellOpen(const std::wstring& file, ULONG mask, int show);
