#include <windows.h>

#include "app/exit_codes.h"
#include "app/startup_win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int showCommand)
{
    return runReportingErrors([&] {
        StartupValues values;
        values.showCommand = showCommand;
        if (!runStartup(commandLine ? commandLine : "", values)) return exitCodeFailure;
        return exitCodeSuccess;
    });
}
