#include "app/run_lock_win.h"

#include <windows.h>

#include "app/run_lock.h"
#include "system/install_scope_win.h"
#include "system/process_ancestry_win.h"

namespace {

// The uninstaller runs under cmd.exe, which the installer runs: two levels.
// A few more leave room for a shell in between, no more.
constexpr int ancestorLevels = 4;

// Ended with the process: a killed run leaves the mutex abandoned, which the
// next run takes as free.
KernelHandle& heldLock()
{
    static KernelHandle lock;
    return lock;
}

bool startedByRunningInstaller(const std::wstring& productName)
{
    for (const DWORD ancestor : ancestorsOfThisProcess(ancestorLevels)) {
        const std::wstring name = upgradeHandoverName(productName, ancestor, runLockUser());
        const KernelHandle handover(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
        if (handover) return true;
    }
    return false;
}

}  // namespace

bool takeRunLock(const std::wstring& productName, bool uninstaller)
{
    KernelHandle lock(CreateMutexW(nullptr, FALSE, runLockName(productName, runLockUser()).c_str()));
    // A lock that cannot even be opened (a name taken by an object of
    // another kind) is one this run cannot tell is free.
    if (lock) {
        const DWORD result = WaitForSingleObject(lock.get(), 0);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
            heldLock() = std::move(lock);
            return true;
        }
    }
    return uninstaller && startedByRunningInstaller(productName);
}

UpgradeHandover::UpgradeHandover(const std::wstring& productName)
    : event_(CreateEventW(nullptr, TRUE, FALSE,
                          upgradeHandoverName(productName, GetCurrentProcessId(), runLockUser()).c_str()))
{
}
