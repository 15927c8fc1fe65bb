/*
 * Stores the installation's language tag in a small file in the installation folder and reads it
 * back. Writing removes any existing entry first. Reading returns an empty tag on any failure.
 */
#include "app/installed_language_win.h"

#include <windows.h>

#include "common/handles_win.h"
#include "system/files_win.h"

namespace {

constexpr const wchar_t* languageFileName = L"unins000.lang";
constexpr DWORD longestTag = 16;

}  // namespace

bool writeInstalledLanguage(const std::wstring& installDir, const std::string& tag)
{
    // Like the data file: never written through whatever is at the path.
    const std::wstring path = installDir + languageFileName;
    // A missing file is fine; any other deletion failure stops the write before anything is
    // written.
    if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    return writeNewFile(path, std::string_view(tag));
}

std::string readInstalledLanguage(const std::wstring& folder)
{
    const FileHandle file(CreateFileW((folder + languageFileName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    char bytes[longestTag] = {};
    DWORD read = 0;
    // A single read caps the tag at longestTag bytes; anything beyond them is ignored.
    if (!ReadFile(file.get(), bytes, longestTag, &read, nullptr)) return {};
    return std::string(bytes, read);
}
