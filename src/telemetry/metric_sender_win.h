#pragma once

#include <cstdint>

// Reports one event to the product's server when the configuration allows it
// ("metric"); dropped, not queued, otherwise. All events of a run are posted
// from one queue, in the order they were reported, by one sender thread.
// An asynchronous event returns at once; a synchronous one waits until it
// has been posted (so have all before it), then does on the calling thread
// what the reply asks, message box included. Setup sends its synchronous
// events right before it ends, so their wait counts against the allowance of
// `waitForPendingMetricEvents`.
void sendMetricEvent(std::int32_t eventCode, bool asynchronous);

// Called on every path that ends the process, right before it ends: waits
// until the events still queued or being sent have gone out and their
// replies have been dealt with, but never longer than what is left of a
// two-second allowance for the whole run, so that an unreachable server
// cannot hold Setup. Returns at once when nothing is pending.
void waitForPendingMetricEvents();
