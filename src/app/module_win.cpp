#include "app/module_win.h"

#include <windows.h>

#include <algorithm>

#include "app/module_names.h"

namespace {

// Reads a path from a call that fills a buffer of a given size. A path longer
// than MAX_PATH is read whole rather than cut, since a cut path names some
// other file. `read` returns the length written, or the size it needs.
template <typename Read>
std::wstring readPath(Read read)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = read(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(std::max<std::size_t>(buffer.size() * 2, length + 1));
    }
}

}  // namespace

std::wstring modulePath()
{
    // GetModuleFileNameW returns the buffer size when the path was cut.
    return readPath([](wchar_t* buffer, DWORD size) { return GetModuleFileNameW(nullptr, buffer, size); });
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
    // GetTempPathW returns the size it needs (with the terminator) when the
    // buffer is too small; its path ends with a backslash.
    const std::wstring directory =
        readPath([](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); }) + moduleBaseName() + L"\\";
    // An existing directory from an earlier run is fine.
    CreateDirectoryW(directory.c_str(), nullptr);
    return directory;
}
