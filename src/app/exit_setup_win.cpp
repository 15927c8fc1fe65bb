#include "app/exit_setup_win.h"

#include <windows.h>

#include <atomic>

#include "app/run_files_win.h"

void exitSetup(int exitCode)
{
    static std::atomic_flag ending;
    if (ending.test_and_set()) {
        // Another thread is ending Setup already, with its own exit code.
        while (true) Sleep(INFINITE);
    }
    releaseRunFiles();
    ExitProcess(static_cast<UINT>(exitCode));
}
