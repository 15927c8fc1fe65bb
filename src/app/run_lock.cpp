#include "app/run_lock.h"

namespace {

// A backslash would make the rest of the name a namespace path. The name
// is the publisher's and cannot hold one; should it anyway, the lock still
// has a name of its own. A SID holds none.
std::wstring objectName(std::wstring_view productName, std::wstring_view userSid, std::wstring_view suffix)
{
    std::wstring name = L"Global\\Setup-";
    for (const wchar_t c : productName) name += c == L'\\' ? L'_' : c;
    if (!userSid.empty()) name.append(L"-user-").append(userSid);
    return name.append(suffix);
}

}  // namespace

std::wstring runLockName(std::wstring_view productName, std::wstring_view userSid)
{
    return objectName(productName, userSid, L"");
}

std::wstring upgradeHandoverName(std::wstring_view productName, std::uint32_t installerProcessId,
                                 std::wstring_view userSid)
{
    return objectName(productName, userSid, L"-upgrade-" + std::to_wstring(installerProcessId));
}

std::wstring pendingRemovalName(std::wstring_view productName, std::wstring_view userSid)
{
    return objectName(productName, userSid, L"-removal");
}
