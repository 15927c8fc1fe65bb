/*
 * Turns a file handle the caller holds into a byte source that rewinds on the first read and then
 * reads on in order.
 */
#include "common/file_source_win.h"

#include <algorithm>
#include <cstdint>

ByteSource heldFileSource(HANDLE file)
{
    return [file, started = false](std::uint8_t* buffer, std::size_t size) mutable -> std::size_t {
        if (!started) {
            LARGE_INTEGER start{};
            if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) throwReadFailure();
            started = true;
        }
        // Each request is capped at 1 GiB so that the size fits a DWORD.
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file, buffer, wanted, &got, nullptr)) throwReadFailure();
        return got;
    };
}
