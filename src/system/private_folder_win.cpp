#include "system/private_folder_win.h"

#include <sddl.h>

#include <array>
#include <cstdint>

#include "hydrogen/hydrogen.h"
#include "system/install_scope_win.h"
#include "system/work_folder_names.h"

LocalMemory privateFolderSecurity()
{
    const InstallScope scope = builtInInstallScope();
    const std::wstring text =
        privateFolderSecurityText(scope, scope == InstallScope::user ? currentUserSid() : std::wstring());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (text.empty()) return LocalMemory();
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return LocalMemory();
    return LocalMemory(descriptor);
}

std::wstring systemTemporaryFolder()
{
    wchar_t windows[MAX_PATH];
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(windows, length) + L"\\Temp";
}

std::wstring unpredictableName(std::wstring_view prefix)
{
    std::array<std::uint8_t, unpredictablePartBytes> random;
    hydro_random_buf(random.data(), random.size());
    return unpredictableNameFrom(prefix, random);
}

std::wstring createPrivateFolder(const std::wstring& parent, const std::function<std::wstring()>& nextName,
                                 int attempts)
{
    const LocalMemory security = privateFolderSecurity();
    if (parent.empty() || !security) return {};
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), security.get(), FALSE};
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::wstring folder = parent + L"\\" + nextName();
        // CreateDirectoryW makes a new folder or fails; it never opens what
        // is there already, whatever that is.
        if (CreateDirectoryW(folder.c_str(), &attributes)) return folder + L"\\";
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

FileHandle holdFolder(const std::wstring& folder)
{
    // Without FILE_SHARE_DELETE nobody may open the folder for deletion,
    // which is what deleting or renaming it takes. The system weighs share
    // modes only for handles with access to the content, so the handle asks
    // to list the folder, though it never does.
    return FileHandle(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}
