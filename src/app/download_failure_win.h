#pragma once

// Ends the run after a download failed: tells the user where to get help
// unless the run is silent, then ends the process with exit code -1.
[[noreturn]] void exitOnDownloadFailure();
