#pragma once

#include <string>

#include "common/handles_win.h"

// One Setup of a product at a time: the installer and the uninstaller take
// the product's lock (see run_lock.h) before they touch anything, and hold
// it until the process ends. A lock left by a run that was killed counts as
// free.

// Takes the lock of the product, or finds that this run may go on without
// it. False when another Setup or uninstaller of the product runs. The
// uninstaller that an upgrade runs finds the lock held by the very
// installer that started it (through the command interpreter): it goes on
// as part of that run when that installer has published the handover below
// and is verifiably its ancestor. An installer never takes part in another
// run, so a Setup that the product or its commands start meanwhile waits
// its turn like any other.
bool takeRunLock(const std::wstring& productName, bool uninstaller);

// While it lives, this installer vouches for the uninstallers it starts:
// the event named after the product and this process's id exists. Made
// only around the run of the previous version's uninstaller.
class UpgradeHandover {
public:
    explicit UpgradeHandover(const std::wstring& productName);

private:
    KernelHandle event_;
};
