// The HTTP server behind the tests of the HTTP client. It listens on
// 127.0.0.1 at a free port, writes that port to DIR/port, records every
// request as one JSON line in DIR/requests.jsonl before answering it, and
// stops when DIR/port is removed (or after --lifetime seconds, in case the
// test that started it died).
//
// Usage: test_http_server --dir DIR [--lifetime SECONDS]
//
// What it answers, by path (GET and POST alike):
//   /body/N[?sized=0][&piece=P&pause=MS][&cut=M]
//        200 with N bytes of the test pattern, with Content-Length unless
//        sized=0 (then chunked); in pieces of P bytes with MS ms between
//        them; with cut=M the connection is closed after M bytes.
//   /status/CODE          that status, without Location
//   .../redirect?code=C[&to=LOCATION]
//        status C with LOCATION as its Location header (none without `to`)
//   /loop/TAG/N[?stop=S]  302 to /loop/TAG/N+1 (keeping the query), or 200
//                         once N reaches S
//   /reply?body=TEXT      200 with TEXT (URL-decoded) as the body
//   anything else         200 with the text "METHOD TARGET"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "test_body.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Options {
    fs::path dir;
    int lifetimeSeconds = 900;
};

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--dir") options.dir = argv[i + 1];
        else if (name == "--lifetime") options.lifetimeSeconds = std::stoi(argv[i + 1]);
    }
    if (options.dir.empty()) throw std::runtime_error("usage: test_http_server --dir DIR [--lifetime SECONDS]");
    return options;
}

class RequestLog {
public:
    explicit RequestLog(fs::path file) : file_(std::move(file)) {}

    void record(const httplib::Request& request)
    {
        json headers = json::array();
        for (const auto& [name, value] : request.headers) {
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
            headers.push_back({name, value});
        }
        const json entry = {{"method", request.method},
                            {"target", request.target},
                            {"headers", headers},
                            {"body", request.body}};
        std::lock_guard lock(mutex_);
        std::ofstream out(file_, std::ios::app | std::ios::binary);
        out << entry.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    }

private:
    fs::path file_;
    std::mutex mutex_;
};

std::size_t sizeParameter(const httplib::Request& request, const std::string& name, std::size_t fallback)
{
    return request.has_param(name) ? std::stoull(request.get_param_value(name)) : fallback;
}

void pauseMs(std::size_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// /body/N: the test pattern, paced and cut as the query asks.
void answerBody(const httplib::Request& request, httplib::Response& response, std::size_t size)
{
    const bool sized = request.get_param_value("sized") != "0";
    const std::size_t piece = std::max<std::size_t>(1, sizeParameter(request, "piece", 65536));
    const std::size_t pause = sizeParameter(request, "pause", 0);
    const std::size_t cut = sizeParameter(request, "cut", size);

    // Returns false to drop the connection: at the cut, or when the client left.
    auto sendPiece = [=](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= cut) return false;
        if (offset > 0) pauseMs(pause);
        const std::size_t count = std::min({piece, size - offset, cut - offset});
        std::string bytes(count, '\0');
        for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(testBodyByte(offset + i));
        return sink.write(bytes.data(), bytes.size());
    };
    if (sized) {
        response.set_content_provider(size, "application/octet-stream",
                                      [=](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          return sendPiece(offset, sink);
                                      });
    } else {
        response.set_chunked_content_provider("application/octet-stream",
                                              [=](std::size_t offset, httplib::DataSink& sink) {
                                                  if (offset >= size) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  return sendPiece(offset, sink);
                                              });
    }
}

void answer(const httplib::Request& request, httplib::Response& response)
{
    const std::string& path = request.path;
    if (path.starts_with("/body/")) {
        answerBody(request, response, std::stoull(path.substr(6)));
    } else if (path.starts_with("/status/")) {
        response.status = std::stoi(path.substr(8));
        if (response.status != 204 && response.status != 304) {
            response.set_content("status " + std::to_string(response.status), "text/plain");
        }
    } else if (path.ends_with("/redirect")) {
        response.status = std::stoi(request.get_param_value("code"));
        if (request.has_param("to")) response.set_header("Location", request.get_param_value("to"));
    } else if (path.starts_with("/loop/")) {
        const auto slash = path.rfind('/');
        const int step = std::stoi(path.substr(slash + 1));
        if (request.has_param("stop") && step >= std::stoi(request.get_param_value("stop"))) {
            response.set_content(request.method + " " + request.target, "text/plain");
            return;
        }
        const auto query = request.target.find('?');
        response.status = 302;
        response.set_header("Location", path.substr(0, slash + 1) + std::to_string(step + 1) +
                                            (query == std::string::npos ? "" : request.target.substr(query)));
    } else if (path == "/reply") {
        response.set_content(request.get_param_value("body"), "application/json");
    } else {
        response.set_content(request.method + " " + request.target, "text/plain");
    }
}

void writePortFile(const fs::path& dir, int port)
{
    const fs::path temporary = dir / "port.tmp";
    {
        std::ofstream out(temporary);
        out << port << '\n';
    }
    fs::rename(temporary, dir / "port");  // readers never see half a number
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const Options options = parseOptions(argc, argv);
        RequestLog log(options.dir / "requests.jsonl");

        httplib::Server server;
        auto handler = [&log](const httplib::Request& request, httplib::Response& response) {
            log.record(request);
            answer(request, response);
        };
        server.Get(".*", handler);
        server.Post(".*", handler);
        server.Put(".*", handler);

        const int port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
        writePortFile(options.dir, port);

        std::thread watcher([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.lifetimeSeconds);
            while (fs::exists(options.dir / "port") && std::chrono::steady_clock::now() < deadline) pauseMs(100);
            server.stop();
        });
        server.listen_after_bind();
        watcher.join();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "test_http_server: " << error.what() << '\n';
        return 2;
    }
}
