#pragma once

#include "app/startup_win.h"
#include "ui/progress_window_win.h"

// Removes a previous installation of the product before the package is
// unpacked into its folder: the product's "post" commands, then its own
// uninstaller, run silently as part of this run, and then the wait for that
// uninstaller's script, which removes the folder in the background. Any
// folder of the product's name counts as a previous version, even an empty
// one. Status texts go to `window`. Before its uninstaller runs the
// previous version is kept aside (see kept_version_win.h); a copy that a run
// ended meanwhile left is dealt with first. False when the previous version
// could not be kept aside: then nothing of it has been removed.
bool removePreviousVersion(const StartupValues& values, ProgressWindow& window);
