#include "app/message_pump_win.h"

#include "app/exit_setup_win.h"

#include <algorithm>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

bool isSignalled(HANDLE object)
{
    return object && WaitForSingleObject(object, 0) == WAIT_OBJECT_0;
}

// Waits for the object, or any message, at most `timeoutMs`. Messages that
// were already seen but left in the queue count too (MWMO_INPUTAVAILABLE),
// so none waits for the next one to arrive.
void waitForObjectOrMessage(HANDLE object, DWORD timeoutMs)
{
    const DWORD count = object ? 1 : 0;
    const DWORD result =
        MsgWaitForMultipleObjectsEx(count, object ? &object : nullptr, timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // Only a handle that is no longer valid fails the wait: then the old
    // way, a short sleep between looks, rather than a spin.
    if (result == WAIT_FAILED) Sleep(std::min<DWORD>(timeoutMs, 10));
}

void dispatchPendingMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Whether the thread rests while it waits: it does in a pause, where nothing
// of the run is under way, but not while a worker or a command it started
// is still at work, which ending the run there would cut off.
enum class Wait { rest, forWork };

// Without a deadline, waits for the object alone.
bool waitUntil(HANDLE object, std::optional<Clock::time_point> deadline, Wait kind)
{
    while (true) {
        dispatchPendingMessages();
        if (kind == Wait::rest) exitSetupIfServerAsked();
        if (isSignalled(object)) return true;
        DWORD timeoutMs = INFINITE;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) return false;
            timeoutMs = static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
        }
        waitForObjectOrMessage(object, timeoutMs);
    }
}

}  // namespace

void pumpPendingMessages()
{
    dispatchPendingMessages();
    exitSetupIfServerAsked();
}

bool waitWithMessages(HANDLE object, std::chrono::milliseconds limit)
{
    return waitUntil(object, Clock::now() + limit, Wait::forWork);
}

void waitWithMessages(HANDLE object)
{
    waitUntil(object, std::nullopt, Wait::forWork);
}

void pauseWithMessages(std::chrono::milliseconds duration)
{
    waitUntil(nullptr, Clock::now() + duration, Wait::rest);
}
