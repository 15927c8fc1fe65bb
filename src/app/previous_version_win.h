#pragma once

#include "app/startup_win.h"
#include "ui/progress_window_win.h"

// Removes a previous installation of the product before the package is
// unpacked into its folder: the product's "post" commands, then its own
// uninstaller, run silently as part of this run, and then the wait for that
// uninstaller's script, which removes the folder in the background. Any
// folder of the product's name counts as a previous version, even an empty
// one. Status texts go to `window`.
void removePreviousVersion(const StartupValues& values, ProgressWindow& window);
