#include "app/exit_setup_win.h"

#include <windows.h>

#include <atomic>

#include "app/exit_codes.h"
#include "app/run_files_win.h"
#include "telemetry/metric_sender_win.h"

namespace {

// Set by the main thread, read by whichever thread carries out the reply.
std::atomic<bool> runComplete{false};

}  // namespace

void exitSetup(int exitCode)
{
    static std::atomic_flag ending;
    if (ending.test_and_set()) {
        // Another thread is ending Setup already, with its own exit code.
        while (true) Sleep(INFINITE);
    }
    // Events still on their way (a failure, the uninstall's start) reach the
    // server before the process goes, within a bound of their own.
    waitForPendingMetricEvents();
    releaseRunFiles();
    ExitProcess(static_cast<UINT>(exitCode));
}

void markRunComplete()
{
    runComplete = true;
}

void exitSetupAtServersRequest()
{
    exitSetup(runComplete ? exitCodeSuccess : exitCodeFailure);
}
