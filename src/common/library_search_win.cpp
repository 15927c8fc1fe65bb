#include "common/library_search.h"

#include <windows.h>
#include <delayimp.h>

bool loadLibrariesFromSystem32Only()
{
    return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}

namespace {

// The system libraries that are no KnownDLLs are delay-imported
// (cmake/SystemLibraries.cmake): the CRT's helper loads each one when its
// first function is called. This hook has it loaded from System32 even if
// that happened before the entry point called loadLibrariesFromSystem32Only
// (in a static constructor, say). Only when System32 has no such library
// does the helper go on to LoadLibraryA, which after that call searches
// System32 alone too.
FARPROC WINAPI loadDelayImportFromSystem32(unsigned notification, PDelayLoadInfo info)
{
    if (notification != dliNotePreLoadLibrary) return nullptr;
    return reinterpret_cast<FARPROC>(LoadLibraryExA(info->szDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

}  // namespace

// The CRT's delay-load helper (mingw-w64's libmingwex) calls the hook that
// this variable holds; defining it here replaces the library's empty one in
// every program that calls loadLibrariesFromSystem32Only.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = loadDelayImportFromSystem32;
}
