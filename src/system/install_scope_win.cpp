#include "system/install_scope_win.h"

#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <vector>

#include "common/handles_win.h"
#include "common/path_text.h"
#include "system/private_folder_win.h"

namespace {

bool perUser() { return builtInInstallScope() == InstallScope::user; }

std::wstring knownFolder(REFKNOWNFOLDERID id, DWORD flags)
{
    // The buffer is the caller's to free even when the call fails.
    CoTaskString folder;
    const HRESULT result = SHGetKnownFolderPath(id, flags, nullptr, folder.receive());
    if (FAILED(result) || !folder) return {};
    return folder.get();
}

}  // namespace

std::wstring currentUserSid()
{
    KernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) return {};
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<std::uint8_t> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
    const LocalMemory owned(text);
    return text;
}

std::wstring runLockUser()
{
    return perUser() ? currentUserSid() : std::wstring();
}

std::wstring programFilesFolder()
{
    const std::wstring folder = knownFolder(FOLDERID_ProgramFiles, 0);
    return folder.empty() ? L"C:\\Program Files\\" : folder;
}

std::wstring userProgramsFolder()
{
    std::wstring folder = knownFolder(FOLDERID_UserProgramFiles, KF_FLAG_CREATE);
    if (!folder.empty()) return folder;
    // Windows defines the folder as %LOCALAPPDATA%\Programs; a system that
    // does not know it (Wine 8) gets it there too, so that the product
    // lives where Windows would put it.
    const std::wstring localData = knownFolder(FOLDERID_LocalAppData, KF_FLAG_CREATE);
    if (localData.empty()) return {};
    folder = withoutTrailingBackslash(localData) + L"\\Programs";
    CreateDirectoryW(folder.c_str(), nullptr);  // it may exist already
    return folder;
}

std::wstring installationsFolder()
{
    return perUser() ? userProgramsFolder() : programFilesFolder();
}

HKEY uninstallEntryRoot()
{
    return perUser() ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

int startMenuProgramsCsidl()
{
    return perUser() ? CSIDL_PROGRAMS : CSIDL_COMMON_PROGRAMS;
}

const wchar_t* startMenuProgramsFallback()
{
    // Where the all-users Programs folder lies on every Windows since Vista.
    // The user's own lies in the profile, which only the shell knows.
    return perUser() ? nullptr : L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
}

std::wstring workFolderParent()
{
    if (!perUser()) return systemTemporaryFolder();
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return {};
    return withoutTrailingBackslash(std::wstring(folder, length));
}
