#pragma once

// The process exit codes that callers of Setup (and its own installer, which
// runs a previous uninstaller) can rely on.
inline constexpr int exitCodeSuccess = 0;
inline constexpr int exitCodeCancelled = 1;       // the user chose not to go on
inline constexpr int exitCodeAlreadyRunning = 1;  // another Setup of the product runs; nothing was touched
inline constexpr int exitCodeFailure = -1;        // seen as 0xFFFFFFFF by a Windows parent
