#pragma once

// Ctrl-C and termination requests, caught while a long command runs, so that
// it stops at its next step and removes what it had begun instead of dying
// with a half-written file beside its output. A second request ends the
// process at once.
class InterruptionCatcher {
public:
    InterruptionCatcher();
    ~InterruptionCatcher();
    InterruptionCatcher(const InterruptionCatcher&) = delete;
    InterruptionCatcher& operator=(const InterruptionCatcher&) = delete;

    // Safe to ask from any thread.
    static bool requested();
};
