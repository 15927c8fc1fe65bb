#include "app/module_win.h"

#include <windows.h>

#include "app/module_names.h"

std::wstring modulePath()
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    // A path that filled the buffer was cut, and a cut path names some other
    // file: treat it as unreadable.
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(buffer, length);
}

std::wstring moduleDirectory()
{
    return directoryOfPath(modulePath());
}

std::wstring moduleBaseName()
{
    return baseNameOfPath(modulePath());
}

std::wstring createWorkDirectory()
{
    // The temporary folder's path is at most MAX_PATH + 1 characters long
    // and ends with a backslash.
    wchar_t temporary[MAX_PATH + 2];
    const DWORD length = GetTempPathW(MAX_PATH + 2, temporary);
    const std::wstring directory =
        std::wstring(temporary, length <= MAX_PATH + 1 ? length : 0) + moduleBaseName() + L"\\";
    // An existing directory from an earlier run is fine.
    CreateDirectoryW(directory.c_str(), nullptr);
    return directory;
}
