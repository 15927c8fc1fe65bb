#pragma once

// Ends Setup with `exitCode`. Every way out of a run comes here, from
// whichever thread, so that what must happen before the process goes happens
// on every path, and once: the metric events still being sent get their
// chance to arrive, the files the run holds are closed and its private
// work folder is removed (unless the uninstaller's script removes it later).
// A second caller, on another thread, waits here until the process has ended.
[[noreturn]] void exitSetup(int exitCode);
