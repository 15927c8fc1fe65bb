#pragma once

#include <windows.h>

#include <chrono>

// Takes and dispatches every message waiting for the calling thread, then
// returns. The flows call it between phases: a destroyed window leaves a quit
// message behind that would otherwise end the next message loop at once.
// Between phases the main thread rests: a server's request to end Setup
// (exitSetupIfServerAsked) is carried out here, and in pauseWithMessages.
void pumpPendingMessages();

// Waits until `object` (a thread, a process, an event; null for
// none) is signalled or `limit` has passed, dispatching the thread's
// messages the moment they arrive: a worker's report to a window, which waits
// for this thread, is handled at once, and windows keep repainting (under
// Wine a status line set before a bare pause never reaches the screen).
// True when the object was signalled.
bool waitWithMessages(HANDLE object, std::chrono::milliseconds limit);

// The same without a time limit, for an object that will be signalled.
void waitWithMessages(HANDLE object);

// A pause that keeps the thread's windows alive.
void pauseWithMessages(std::chrono::milliseconds duration);

// Waits while the condition holds, looking at it every `interval`, for
// what has no handle to wait on. Messages are dispatched the moment they
// arrive meanwhile: windows keep repainting (under Wine a status line set
// before a bare pause never reaches the screen), a marquee keeps running,
// and a worker's progress reports, which wait for this thread, get through.
// The work waited for is under way meanwhile: this is no rest.
template <typename Condition>
void pumpMessagesWhile(Condition keepWaiting, std::chrono::milliseconds interval = std::chrono::milliseconds(10))
{
    while (keepWaiting()) waitWithMessages(nullptr, interval);
}
