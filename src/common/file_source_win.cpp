#include "common/file_source_win.h"

#include <algorithm>
#include <cstdint>

ByteSource heldFileSource(HANDLE file)
{
    return [file, offset = std::uint64_t{0}](std::uint8_t* buffer, std::size_t size) mutable -> std::size_t {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file, buffer, wanted, &got, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) return 0;
            throwReadFailure();
        }
        offset += got;
        return got;
    };
}
