/*
 * Shows the error boxes that end a run, skipped when the run is very silent; exiting is left to
 * the callers.
 */
#include "app/failure_messages_win.h"

#include <windows.h>

#include <string>

#include "app/setup_state.h"
#include "common/strings_win.h"
#include "text/display_language.h"
#include "ui/message_box_win.h"

void showInvalidSignatureMessage()
{
    if (setupState.verySilent) return;
    showMessageBox(nullptr, texts().invalidSignatureText, texts().invalidSignatureCaption, MB_ICONERROR);
}

void showErrorMessage(std::wstring_view text)
{
    if (setupState.verySilent) return;
    // The wide text is narrowed, as showMessageBox takes narrow text here.
    showMessageBox(nullptr, toNarrow(text), texts().errorCaption, MB_ICONERROR);
}
