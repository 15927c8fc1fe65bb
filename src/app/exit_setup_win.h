#pragma once

// Ends Setup with `exitCode`. Every way out of a run comes here, from
// whichever thread, so that what must happen before the process goes happens
// on every path, and once: the metric events still being sent get their
// chance to arrive, the files the run holds are closed and its private
// work folder is removed (unless the uninstaller's script removes it later).
// A second caller, on another thread, waits here until the process has ended.
[[noreturn]] void exitSetup(int exitCode);

// The run's work is done: the product is installed and registered. Only the
// install flow has such a moment before its last event; an uninstaller ends
// right after its work.
void markRunComplete();

// Ends Setup because the product's server answered an event by asking it to
// end. A finished run ends as a success; one ended before its work was done
// ends as a failure, so that a deployment tool never counts a product that
// was never installed (or never removed) as done.
// Called on another thread (where replies to asynchronous events are carried
// out), it hands the end to the main thread, which ends Setup at its next
// rest (exitSetupIfServerAsked), never half-way through a step; should the
// main thread not come there within a few seconds, the calling thread ends
// Setup itself.
[[noreturn]] void exitSetupAtServersRequest();

// Called by the main thread where it rests (its message pump, while it
// waits for nothing but time): ends Setup there when the server has asked
// for it. Does nothing on any other thread.
void exitSetupIfServerAsked();
