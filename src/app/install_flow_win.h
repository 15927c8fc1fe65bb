#pragma once

#include "app/startup_win.h"

// What Setup does when it does not run as the uninstaller: the licence, the
// package, the removal of a previous version, unpacking, and the finishing
// steps that make the product usable and removable. Returns the exit code.
int runInstallFlow(const StartupValues& values);
