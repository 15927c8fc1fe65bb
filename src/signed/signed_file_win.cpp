#include "signed/signed_file.h"

#include <windows.h>

#include "common/handles_win.h"
#include "signed/held_file_win.h"

std::vector<std::uint8_t> takeSignatureTrailer(const std::filesystem::path& path)
{
    // No sharing: if anything else has the work copy open, it could be
    // reading or changing it while it is cut, so refuse instead.
    const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    return takeSignatureTrailer(file.get());
}
