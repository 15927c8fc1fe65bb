#include "app/module_win.h"

#include <windows.h>

#include <cstdint>
#include <span>

#include "app/image_fingerprint.h"
#include "app/module_names.h"
#include "system/processes_win.h"

namespace {

// The PE headers lie within the first page of an image, in its file and in
// memory alike.
constexpr std::size_t headerBytes = 4096;

}  // namespace

std::wstring modulePath()
{
    // Setup hands its own path to calls without the long-path prefix, which
    // take no more than MAX_PATH characters: a longer path counts as
    // unreadable.
    std::wstring path = ownExecutablePath();
    if (path.size() >= MAX_PATH) return {};
    return path;
}

std::wstring moduleDirectory()
{
    return directoryOfPath(modulePath());
}

std::wstring moduleBaseName()
{
    return baseNameOfPath(modulePath());
}

bool isRunningImage(HANDLE file)
{
    std::uint8_t fileHeaders[headerBytes];
    OVERLAPPED start{};
    DWORD got = 0;
    if (!ReadFile(file, fileHeaders, headerBytes, &got, &start)) return false;
    const auto* image = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr));
    const auto running = imageFingerprint(std::span(image, headerBytes));
    const auto onDisk = imageFingerprint(std::span(fileHeaders, got));
    return running && onDisk && *running == *onDisk;
}

FileHandle openOwnExecutable()
{
    const std::wstring path = modulePath();
    if (path.empty()) return FileHandle();
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !isRunningImage(file.get())) return FileHandle();
    return file;
}
