// takeSignatureTrailer for the native build (mksetup, tests, fuzzing). Setup
// itself uses signed_file_win.cpp. POSIX has no way to open a file so that
// nobody else may open it, so the "held open by someone else" refusal of the
// Windows version cannot be expressed here; everything else matches it.
#include "signed/signed_file.h"

#include <fstream>
#include <system_error>

std::vector<std::uint8_t> takeSignatureTrailer(const std::filesystem::path& path)
{
    std::vector<std::uint8_t> trailer(signatureSize);
    std::uint64_t size = 0;
    {
        // in|out opens an existing file only, like OPEN_EXISTING.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        if (!file) return {};
        file.seekg(0, std::ios::end);
        const std::streamoff end = file.tellg();
        if (!file || end < static_cast<std::streamoff>(signatureSize)) return {};
        size = static_cast<std::uint64_t>(end);
        file.seekg(end - static_cast<std::streamoff>(signatureSize));
        file.read(reinterpret_cast<char*>(trailer.data()), static_cast<std::streamsize>(trailer.size()));
        if (!file || file.gcount() != static_cast<std::streamsize>(trailer.size())) return {};
    }
    std::error_code error;
    std::filesystem::resize_file(path, size - signatureSize, error);
    if (error) return {};
    return trailer;
}
