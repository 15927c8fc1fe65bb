#include <windows.h>

#include "app/exit_codes.h"
#include "app/install_flow_win.h"
#include "app/setup_state.h"
#include "app/startup_win.h"
#include "app/uninstall_flow_win.h"
#include "telemetry/metric_sender_win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int showCommand)
{
    const int exitCode = runReportingErrors([&] {
        StartupValues values;
        values.showCommand = showCommand;
        if (!runStartup(commandLine ? commandLine : "", values)) return exitCodeFailure;
        if (setupState.uninstallerMode) runUninstallFlow(values);
        return runInstallFlow(values);
    });
    waitForPendingMetricEvents();
    return exitCode;
}
