// mksetup serve: a local product server for trying Setup out. It answers
// GET /installers/<file> with the files of DIR and appends every POST to
// /installers/metrics as one line to a log, answering with a reply file.
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include <CLI/CLI.hpp>
#include <httplib.h>

#include "command_error.h"
#include "commands.h"
#include "common/path_text.h"

namespace fs = std::filesystem;

namespace {

struct ServeArguments {
    std::string bindAddress = "127.0.0.1";
    int port = 0;
    std::string metricsLog;
    std::string replyFile;
    std::string dir;
};

constexpr std::size_t streamPieceSize = 1 << 20;

// A name in DIR itself: nothing that climbs out of it or into a subfolder.
bool isPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// Streams the file instead of loading it: packages can be large.
void serveFile(const fs::path& dir, const httplib::Request& request, httplib::Response& response)
{
    const std::string name = request.matches[1];
    std::error_code error;
    const fs::path file = dir / pathFromUtf8(name);
    if (!isPlainFileName(name) || !fs::is_regular_file(file, error)) {
        response.status = 404;
        return;
    }
    const std::uintmax_t size = fs::file_size(file, error);
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (error || !*in) {
        response.status = 500;
        return;
    }
    auto buffer = std::make_shared<std::vector<char>>(streamPieceSize);
    response.set_content_provider(size, "application/octet-stream",
                                  [in, buffer](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                      in->read(buffer->data(), static_cast<std::streamsize>(std::min(length, buffer->size())));
                                      const auto count = static_cast<std::size_t>(in->gcount());
                                      return count > 0 && sink.write(buffer->data(), count);
                                  });
}

// One line per event, whatever whitespace the body holds: newlines in JSON
// can only be whitespace (inside strings they are escaped).
std::string asOneLine(std::string body)
{
    std::replace(body.begin(), body.end(), '\n', ' ');
    std::replace(body.begin(), body.end(), '\r', ' ');
    return body;
}

std::string readWhole(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + pathToUtf8(file));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void checkArguments(const ServeArguments& arguments)
{
    std::error_code error;
    if (!fs::is_directory(pathFromUtf8(arguments.dir), error)) throw usageOrIoError(arguments.dir + " is not a directory");
    if (!arguments.replyFile.empty()) {
        std::ifstream reply(pathFromUtf8(arguments.replyFile), std::ios::binary);
        if (!reply || fs::is_directory(pathFromUtf8(arguments.replyFile), error)) {
            throw usageOrIoError("cannot read the reply file " + arguments.replyFile);
        }
    }
}

// Checked only once the port is taken, so that a refused start leaves no file.
void checkMetricsLog(const fs::path& metricsLog, const std::string& name)
{
    if (metricsLog.empty()) return;
    std::ofstream log(metricsLog, std::ios::app | std::ios::binary);
    if (!log) throw usageOrIoError("cannot write the metrics log " + name);
}

// SIGINT and SIGTERM end the server cleanly. They are blocked in every
// thread and taken by one waiting thread, which may safely stop the server.
void stopOnSignals(httplib::Server& server)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([&server, signals] {
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    }).detach();
}

void runServe(const ServeArguments& arguments)
{
    checkArguments(arguments);
    const fs::path dir = pathFromUtf8(arguments.dir);
    const fs::path replyFile = arguments.replyFile.empty() ? fs::path() : pathFromUtf8(arguments.replyFile);
    const fs::path metricsLog = arguments.metricsLog.empty() ? fs::path() : pathFromUtf8(arguments.metricsLog);
    std::mutex logMutex;

    httplib::Server server;
    // The library's default (SO_REUSEPORT) would let a second server share a
    // port that is already serving; only reuse a port left in TIME_WAIT.
    server.set_socket_options([](int socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    server.Get(R"(/installers/([^/]+))", [&dir](const httplib::Request& request, httplib::Response& response) {
        serveFile(dir, request, response);
    });
    server.Post("/installers/metrics", [&](const httplib::Request& request, httplib::Response& response) {
        if (!metricsLog.empty()) {
            std::lock_guard lock(logMutex);
            std::ofstream log(metricsLog, std::ios::app | std::ios::binary);
            log << asOneLine(request.body) << '\n';
        }
        response.set_content(replyFile.empty() ? std::string() : readWhole(replyFile), "application/json");
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
    });

    const int port = arguments.port == 0 ? server.bind_to_any_port(arguments.bindAddress)
                                         : (server.bind_to_port(arguments.bindAddress, arguments.port) ? arguments.port : -1);
    if (port <= 0) {
        throw usageOrIoError("cannot listen on " + arguments.bindAddress + " port " + std::to_string(arguments.port));
    }
    checkMetricsLog(metricsLog, arguments.metricsLog);
    stopOnSignals(server);
    std::cout << port << std::endl;  // the one line scripts wait for
    if (!server.listen_after_bind()) throw usageOrIoError("the server stopped unexpectedly");
}

}  // namespace

void registerServeCommand(CLI::App& app)
{
    auto* command = app.add_subcommand(
        "serve", "Serve DIR as a local product server: GET /installers/<file>, POST /installers/metrics. "
                 "Prints the port as one line, then serves until interrupted");
    auto arguments = std::make_shared<ServeArguments>();
    command->add_option("--bind", arguments->bindAddress, "address to listen on (default 127.0.0.1)");
    command->add_option("--port", arguments->port, "port to listen on; 0 or none: a free one")
        ->check(CLI::Range(0, 65535));
    command->add_option("--metrics-log", arguments->metricsLog, "file to append each metric event to, one per line");
    command->add_option("--reply", arguments->replyFile, "file whose content answers each metric event");
    command->add_option("DIR", arguments->dir, "folder holding the installer files")->required();
    command->callback([arguments] { runServe(*arguments); });
}
