#include "publish/interruption.h"

#include <atomic>
#include <csignal>

namespace {

// Set from a signal handler: a lock-free atomic is one of the few things a
// handler may touch.
std::atomic<bool> interruptionRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

using Handler = void (*)(int);
Handler previousInterrupt = SIG_DFL;
Handler previousTerminate = SIG_DFL;

extern "C" void onInterruption(int signal)
{
    if (interruptionRequested.exchange(true)) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

// A signal that the parent set to be ignored (nohup, a shell's background
// job) stays ignored.
Handler catchUnlessIgnored(int signal)
{
    const Handler previous = std::signal(signal, onInterruption);
    if (previous == SIG_IGN) std::signal(signal, SIG_IGN);
    return previous;
}

}  // namespace

InterruptionCatcher::InterruptionCatcher()
{
    interruptionRequested = false;
    previousInterrupt = catchUnlessIgnored(SIGINT);
    previousTerminate = catchUnlessIgnored(SIGTERM);
}

InterruptionCatcher::~InterruptionCatcher()
{
    std::signal(SIGINT, previousInterrupt == SIG_ERR ? SIG_DFL : previousInterrupt);
    std::signal(SIGTERM, previousTerminate == SIG_ERR ? SIG_DFL : previousTerminate);
}

bool InterruptionCatcher::requested() { return interruptionRequested; }
