#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "test_paths.h"

// One request as the test HTTP server saw it.
struct RecordedRequest {
    std::string method;
    std::string target;  // path and query as sent on the request line
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Every value of the header `name` (case-insensitive), in arrival order.
    std::vector<std::string> headerValues(const std::string& name) const;
};

// The native test HTTP server (tests/server), started from a Windows test
// under Wine: Wine runs Linux programs handed to CreateProcess. The server
// writes its port and its request log into a scratch directory and stops
// when the port file goes, which the destructor does.
class TestHttpServer {
public:
    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT" + target
    std::string url(const std::string& target) const;
    // The requests whose target starts with `prefix`, oldest first.
    std::vector<RecordedRequest> requestsTo(const std::string& prefix) const;

private:
    TempDir dir_;
    std::uint16_t port_ = 0;
};

// One server for the whole test program, started on first use.
TestHttpServer& testHttpServer();

// A port on 127.0.0.1 where nothing listens (taken and released again).
std::uint16_t unusedLocalPort();
