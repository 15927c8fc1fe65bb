#include "app/exit_setup_win.h"

#include <windows.h>

#include <atomic>

#include "app/exit_codes.h"
#include "app/run_files_win.h"
#include "telemetry/metric_sender_win.h"

namespace {

// Set by the main thread, read by whichever thread carries out the reply.
std::atomic<bool> runComplete{false};

// A server's request to end, waiting for the main thread to take it.
std::atomic<bool> endAskedByServer{false};

// Namespace-scope objects are constructed before WinMain, on the thread
// that runs it: this is the thread of the flows and of every window.
const DWORD mainThreadId = GetCurrentThreadId();

// How long a request waits for the main thread before the thread that made
// it ends Setup itself. The main thread comes to its message pump many times
// a second while it waits for anything; only a thread held where nobody
// pumps (a message box's own loop, a command started without a wait of
// ours) stays away longer, and then it is idle in a wait, where ending the
// process cannot catch it half-way through anything.
constexpr DWORD handOverLimitMs = 5000;

int exitCodeForServer()
{
    return runComplete ? exitCodeSuccess : exitCodeFailure;
}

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
    if (GetCurrentThreadId() == mainThreadId) exitSetup(exitCodeForServer());
    // Ending the process from here would cut the main thread off wherever it
    // is: in the middle of a step, with the run's files in use, or inside
    // the system's own code (under Wine such an end now and then leaves a
    // process that the wineserver has to kill). The main thread ends Setup
    // at its next rest instead; the message wakes it if it waits.
    endAskedByServer = true;
    PostThreadMessageW(mainThreadId, WM_NULL, 0, 0);
    Sleep(handOverLimitMs);
    exitSetup(exitCodeForServer());
}

void exitSetupIfServerAsked()
{
    if (endAskedByServer && GetCurrentThreadId() == mainThreadId) exitSetup(exitCodeForServer());
}
