#include "system/install_scope.h"

InstallScope builtInInstallScope()
{
#if defined(SETUP_INSTALL_SCOPE_USER)
    return InstallScope::user;
#else
    return InstallScope::machine;
#endif
}

std::wstring privateFolderSecurityText(InstallScope scope, std::wstring_view userSid)
{
    // O: owner; D:P a protected DACL, nothing inherited from the parent;
    // OICI inherited by files and folders inside; FA full access; SY
    // SYSTEM, BA Administrators.
    if (scope == InstallScope::machine) return L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    // Without the user there is no folder that is the user's alone.
    if (userSid.empty()) return {};
    const std::wstring user(userSid);
    return L"O:" + user + L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + user + L")";
}
