/*
 * Ends Setup after a failed download: an error box unless the run is very silent, then the failure
 * exit code.
 */
#include "app/download_failure_win.h"

#include <windows.h>

#include <string>

#include "app/exit_codes.h"
#include "app/exit_setup_win.h"
#include "app/setup_state.h"
#include "common/build_info.h"
#include "common/strings_win.h"
#include "telemetry/metric_sender_win.h"
#include "text/display_language.h"
#include "ui/message_box_win.h"

void exitOnDownloadFailure()
{
    if (!setupState.verySilent) {
        // The text's host placeholder is filled with defaultServerHost.
        const std::string text = formatText(texts().downloadFailedText, {{"host", defaultServerHost}});
        showMessageBox(nullptr, text, texts().errorCaption, MB_ICONERROR);
    }
    exitSetup(exitCodeFailure);
}
