#include "app/work_copies_win.h"

#include <algorithm>

#include "common/file_source_win.h"
#include "signed/held_file_win.h"
#include "signed/publisher_key.h"
#include "system/files_win.h"

namespace {

// Read and write for the trailer, delete for the system's deletion on
// closing; shared for reading only.
FileHandle holdWorkCopy(const std::wstring& workPath, DWORD disposition)
{
    return FileHandle(CreateFileW(workPath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                  disposition, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

}  // namespace

FileHandle copyToWorkCopy(const std::wstring& source, const std::wstring& workPath)
{
    // Read only: the folder beside setup.exe is the user's.
    const FileHandle original(CreateFileW(source.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!original) return FileHandle();
    FileHandle copy = holdWorkCopy(workPath, CREATE_NEW);
    if (!copy || !copySourceInto(copy.get(), heldFileSource(original.get()))) return FileHandle();
    return copy;
}

FileHandle openWorkCopy(const std::wstring& workPath)
{
    return holdWorkCopy(workPath, OPEN_EXISTING);
}

bool checkHeldWorkCopy(HANDLE workCopy, const char* context, Signature& signature,
                       std::vector<std::uint8_t>* payload)
{
    signature.fill(0);
    if (payload) payload->clear();
    if (workCopy == nullptr || workCopy == INVALID_HANDLE_VALUE) return false;
    const std::vector<std::uint8_t> trailer = takeSignatureTrailer(workCopy);
    std::copy_n(trailer.begin(), std::min(trailer.size(), signature.size()), signature.begin());
    return verifyHeldFile(signature.data(), workCopy, context, publisherPublicKey.data(), payload);
}
