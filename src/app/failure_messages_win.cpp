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
