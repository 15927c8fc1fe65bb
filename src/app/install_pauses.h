#pragma once

#include <chrono>

// The pauses of a successful installation, so that a user can read each
// window before it goes: after the preparation, after "Installation
// complete!", and after the last window, before Setup ends. They are the
// only time of such a run that is not work: bench/peer_install.sh sums the
// values of this file to take them from Setup's measured run, so every pause
// of that run belongs here, one a line, in milliseconds.
inline constexpr std::chrono::milliseconds pauseAfterPreparation{1000};
inline constexpr std::chrono::milliseconds pauseAfterCompletion{1000};
inline constexpr std::chrono::milliseconds pauseBeforeExit{2000};
