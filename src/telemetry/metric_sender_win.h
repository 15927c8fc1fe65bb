#pragma once

#include <cstdint>

// Reports one event to the product's server when the configuration allows it
// ("metric"); dropped, not queued, otherwise. Asynchronous events are posted
// on a detached thread of their own; synchronous ones on the calling thread,
// including any message box the reply asks for.
void sendMetricEvent(std::int32_t eventCode, bool asynchronous);

// Posts one event and does what the reply asks. Every failure is silent.
void postMetricEvent(std::int32_t eventCode);
