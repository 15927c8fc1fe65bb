#include "system/private_folder_win.h"

#include <sddl.h>

#include <array>
#include <cstdint>

#include "hydrogen/hydrogen.h"

LocalMemory privateFolderSecurity()
{
    // O:BA owner Administrators; D:P a protected DACL; OICI inherited by
    // files and folders inside; FA full access; SY SYSTEM, BA Administrators.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
                                                              SDDL_REVISION_1, &descriptor, nullptr))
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
    std::array<std::uint8_t, 16> random;
    hydro_random_buf(random.data(), random.size());
    std::wstring name(prefix);
    for (const std::uint8_t byte : random) {
        name += L"0123456789abcdef"[byte >> 4];
        name += L"0123456789abcdef"[byte & 0x0F];
    }
    return name;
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
