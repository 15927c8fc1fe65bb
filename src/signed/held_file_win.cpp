#include "signed/held_file_win.h"

#include <ios>

#include "common/file_source_win.h"
#include "signed/signed_file.h"

namespace {

bool seekTo(HANDLE file, std::int64_t offset)
{
    LARGE_INTEGER position;
    position.QuadPart = offset;
    return SetFilePointerEx(file, position, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

std::vector<std::uint8_t> takeSignatureTrailer(HANDLE file)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart < static_cast<LONGLONG>(signatureSize)) return {};
    const std::int64_t payloadSize = size.QuadPart - static_cast<LONGLONG>(signatureSize);

    std::vector<std::uint8_t> trailer(signatureSize);
    DWORD bytesRead = 0;
    if (!seekTo(file, payloadSize)) return {};
    if (!ReadFile(file, trailer.data(), static_cast<DWORD>(trailer.size()), &bytesRead, nullptr) ||
        bytesRead != trailer.size())
        return {};

    // Shorten only once the trailer is safely in memory, so a failure above
    // leaves the file exactly as it was.
    if (!seekTo(file, payloadSize) || !SetEndOfFile(file)) return {};
    return trailer;
}

bool verifyHeldFile(const std::uint8_t* signature, HANDLE file, const std::string& context,
                    const std::uint8_t* publicKey, std::vector<std::uint8_t>* checkedBytes)
{
    try {
        return verifySignedSource(signature, heldFileSource(file), context, publicKey, checkedBytes);
    } catch (const std::ios_base::failure&) {
        // Bytes that cannot be read cannot be vouched for.
        if (checkedBytes) checkedBytes->clear();
        return false;
    }
}
