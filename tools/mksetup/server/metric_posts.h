#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include <httplib.h>

#include "funnel/events/event_writer.h"

// POST /installers/metrics of `mksetup serve`: each event is appended to the
// log when there is one and, with an event store, stored; the answer is the
// reply file's content.
struct MetricsEndpoint {
    std::filesystem::path metricsLog;  // empty: none
    std::filesystem::path replyFile;   // empty: an empty answer
    // With a store, only what Setup sends is taken (parseEventPost): anything
    // else is answered 400 and counted. Without one, every body goes to the
    // log as it came, to show what a client really sends.
    EventWriter* writer = nullptr;
    // Behind a proxy, requests come from the proxy: the client's address is
    // then the X-Real-IP header that the proxy sets.
    bool behindProxy = false;
    std::mutex logMutex;
};

void answerMetricPost(MetricsEndpoint& endpoint, const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader& readContent);
