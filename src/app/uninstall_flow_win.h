#pragma once

#include "app/startup_win.h"

// What Setup does as unins000.exe: asks (unless silent), runs the product's
// clean-up commands, removes the shortcuts and the uninstall entry, and ends
// the process through the script that deletes the installation folder and
// the uninstaller itself. Exit code 1 when the user says No, 0 otherwise.
[[noreturn]] void runUninstallFlow(const StartupValues& values);
