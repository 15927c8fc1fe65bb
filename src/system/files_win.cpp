/*
 * Writes files on Windows, always opening them with no sharing. replaceFileContents creates or
 * truncates a file and writes a buffer in one call. copySourceInto streams a ByteSource in 64 KiB
 * chunks. writeNewFile creates the file with CREATE_NEW, copies the source into it, and deletes
 * the file when the copy is incomplete. The string overload wraps its bytes in a memory source.
 */
#include "system/files_win.h"

#include <array>
#include <cstdint>
#include <exception>
#include <span>

#include "common/handles_win.h"

bool replaceFileContents(const std::wstring& path, std::string_view bytes)
{
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    // A short write counts as a failure, just like a failed call.
    return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

bool copySourceInto(HANDLE file, const ByteSource& source)
{
    std::array<std::uint8_t, 64 * 1024> chunk;
    try {
        // The loop ends when the source returns 0 bytes.
        while (const std::size_t got = source(chunk.data(), chunk.size())) {
            DWORD written = 0;
            if (!WriteFile(file, chunk.data(), static_cast<DWORD>(got), &written, nullptr) || written != got)
                return false;
        }
    } catch (const std::exception&) {
        // A throwing source becomes false, so writeNewFile removes the partial file instead of
        // passing the exception on.
        return false;
    }
    return true;
}

bool writeNewFile(const std::wstring& path, const ByteSource& source)
{
    bool complete = false;
    {
        // The handle closes at the end of this block, before the file is deleted below.
        const FileHandle file(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        complete = copySourceInto(file.get(), source);
    }
    // Half a file is worse than none: it would pass for the whole one.
    if (!complete) DeleteFileW(path.c_str());
    return complete;
}

bool writeNewFile(const std::wstring& path, std::string_view bytes)
{
    return writeNewFile(path, memorySource({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}
