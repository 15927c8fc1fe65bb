/*
 * Makes and checks the held work copies. Both makers open a new file at the work path through one
 * handle that others may only read and that the system deletes on closing. The two checks take the
 * signature trailer off and verify the rest through that same handle. finishHeldWorkCopyCheck
 * rereads nothing, so it only fits a copy whose every byte passed through `check` while being
 * written.
 */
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

FileHandle copyToWorkCopy(const std::wstring& source, const std::wstring& workPath, StreamedCheck* check)
{
    // Read only: the folder beside setup.exe is the user's.
    const FileHandle original(CreateFileW(source.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!original) return FileHandle();
    // CREATE_NEW fails if anything already exists at `workPath`, so an existing file is never
    // taken over.
    FileHandle copy = holdWorkCopy(workPath, CREATE_NEW);
    if (!copy) return FileHandle();
    const ByteSource read = heldFileSource(original.get());
    if (!copySourceInto(copy.get(), check ? checkedWhileRead(read, *check) : read)) return FileHandle();
    return copy;
}

FileHandle createWorkCopy(const std::wstring& workPath)
{
    return holdWorkCopy(workPath, CREATE_NEW);
}

bool checkHeldWorkCopy(HANDLE workCopy, const char* context, Signature& signature,
                       std::vector<std::uint8_t>* payload)
{
    // Zeroed first so that every early return below leaves an all-zero signature.
    signature.fill(0);
    if (payload) payload->clear();
    if (workCopy == nullptr || workCopy == INVALID_HANDLE_VALUE) return false;
    const std::vector<std::uint8_t> trailer = takeSignatureTrailer(workCopy);
    // A trailer shorter than a signature fills only the leading bytes; the rest stay zero.
    std::copy_n(trailer.begin(), std::min(trailer.size(), signature.size()), signature.begin());
    return verifyHeldFile(signature.data(), workCopy, context, publisherPublicKey.data(), payload);
}

bool finishHeldWorkCopyCheck(HANDLE workCopy, StreamedCheck& check, Signature& signature)
{
    signature.fill(0);
    if (workCopy == nullptr || workCopy == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    // The streamed verdict covers only the bytes the check saw, so a copy of any other length is
    // refused before its trailer is taken off.
    if (!GetFileSizeEx(workCopy, &size) || static_cast<std::uint64_t>(size.QuadPart) != check.bytesSeen) return false;
    const std::vector<std::uint8_t> trailer = takeSignatureTrailer(workCopy);
    Signature heldBack;
    const bool valid = finishStreamedCheck(check, publisherPublicKey.data(), heldBack);
    // The file's trailer must equal what the check held back as the signature, or the verdict
    // would not be about this file's signature.
    if (trailer.size() != signature.size() || !std::equal(trailer.begin(), trailer.end(), heldBack.begin())) return false;
    signature = heldBack;
    return valid;
}
