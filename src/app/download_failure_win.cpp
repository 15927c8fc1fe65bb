#include "app/download_failure_win.h"

#include <windows.h>

#include <string>

#include "app/exit_codes.h"
#include "app/exit_setup_win.h"
#include "app/setup_state.h"
#include "common/build_info.h"
#include "common/strings_win.h"
#include "telemetry/metric_sender_win.h"

void exitOnDownloadFailure()
{
    if (!setupState.verySilent) {
        const std::string text = std::string("Download failed!\nPlease try later, or visit ") + defaultServerHost +
                                 " to contact support.";
        MessageBoxW(nullptr, toWide(text).c_str(), L"Error", MB_ICONERROR);
    }
    exitSetup(exitCodeFailure);
}
