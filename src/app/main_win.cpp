#include <windows.h>

#include "app/exit_codes.h"
#include "app/exit_setup_win.h"
#include "app/install_flow_win.h"
#include "app/setup_state.h"
#include "app/startup_win.h"
#include "app/uninstall_flow_win.h"
#include "common/library_search.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int showCommand)
{
    // First of all: every library loaded from here on (the delay-imported
    // ones, those the system loads on Setup's behalf) comes from System32,
    // never from the folder setup.exe sits in. Windows 10 always grants it;
    // should it refuse, Setup does not run at all.
    if (!loadLibrariesFromSystem32Only()) return exitCodeFailure;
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
