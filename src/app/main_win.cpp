#include <windows.h>

#include "app/exit_codes.h"
#include "app/exit_setup_win.h"
#include "app/install_flow_win.h"
#include "app/setup_state.h"
#include "app/startup_win.h"
#include "app/uninstall_flow_win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int showCommand)
{
    // Ends like every other way out of Setup: the run's held files closed
    // and its work folder removed.
    exitSetup(runReportingErrors([&] {
        StartupValues values;
        values.showCommand = showCommand;
        if (!runStartup(commandLine ? commandLine : "", values)) return exitCodeFailure;
        if (setupState.uninstallerMode) runUninstallFlow(values);
        return runInstallFlow(values);
    }));
}
