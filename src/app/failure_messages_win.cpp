#include "app/failure_messages_win.h"

#include <windows.h>

#include <string>

#include "app/setup_state.h"

void showInvalidSignatureMessage()
{
    if (setupState.verySilent) return;
    MessageBoxW(nullptr, L"Setup cannot continue. Please re-download and try again.", L"Invalid data signature",
                MB_ICONERROR);
}

void showErrorMessage(std::wstring_view text)
{
    if (setupState.verySilent) return;
    MessageBoxW(nullptr, std::wstring(text).c_str(), L"Error", MB_ICONERROR);
}

std::wstring withPreviousVersionKept(std::wstring_view failure)
{
    return std::wstring(failure) + L"\n\nThe previous version was kept: it is installed as it was before.";
}

std::wstring previousVersionNotKeptAsideText()
{
    return L"Setup cannot keep the installed version's files aside while it replaces them.";
}

std::wstring previousFileInUseText()
{
    return L"A file of the installed version is in use by another program, so it cannot be replaced. Close that "
           L"program and run Setup again.";
}

std::wstring uninstallerNotWrittenText()
{
    return L"Setup cannot register the new version: its uninstaller could not be written.";
}
