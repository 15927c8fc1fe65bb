#include "signed/signed_file.h"

#include <windows.h>

#include "common/handles_win.h"

namespace {

bool seekTo(HANDLE file, std::int64_t offset)
{
    LARGE_INTEGER position;
    position.QuadPart = offset;
    return SetFilePointerEx(file, position, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

std::vector<std::uint8_t> takeSignatureTrailer(const std::filesystem::path& path)
{
    // No sharing: if anything else has the work copy open, it could be
    // reading or changing it while it is cut, so refuse instead.
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};

    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < static_cast<LONGLONG>(signatureSize)) return {};
    const std::int64_t payloadSize = size.QuadPart - static_cast<LONGLONG>(signatureSize);

    std::vector<std::uint8_t> trailer(signatureSize);
    DWORD bytesRead = 0;
    if (!seekTo(file.get(), payloadSize)) return {};
    if (!ReadFile(file.get(), trailer.data(), static_cast<DWORD>(trailer.size()), &bytesRead, nullptr)
        || bytesRead != trailer.size())
        return {};

    // Shorten only once the trailer is safely in memory, so a failure above
    // leaves the file exactly as it was.
    if (!seekTo(file.get(), payloadSize) || !SetEndOfFile(file.get())) return {};
    return trailer;
}
