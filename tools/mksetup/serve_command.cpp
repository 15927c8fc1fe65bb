// mksetup serve: a local product server for trying Setup out. It answers
// GET /installers/<file> with the files of DIR (whole, or the range asked
// for) and appends every POST to /installers/metrics as one line to a log,
// answering with a reply file. With --tls-cert and --tls-key it speaks HTTPS
// instead of HTTP.
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include <CLI/CLI.hpp>
#include <httplib.h>

#include "byte_ranges.h"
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
    std::string tlsCertificate;
    std::string tlsKey;
};

constexpr std::size_t streamPieceSize = 1 << 20;

// A name in DIR itself: nothing that climbs out of it or into a subfolder.
bool isPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// What tells one version of a file from another: a strong ETag made of its
// size, modification time and inode, and its modification date.
struct FileIdentity {
    std::string etag;
    std::string lastModified;
};

FileIdentity identityOf(const fs::path& file)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return {};
    const auto modifiedNs = static_cast<unsigned long long>(status.st_mtim.tv_sec) * 1000000000ull +
                            static_cast<unsigned long long>(status.st_mtim.tv_nsec);
    char etag[96];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx-%llx\"", static_cast<unsigned long long>(status.st_size), modifiedNs,
                  static_cast<unsigned long long>(status.st_ino));
    std::tm utc{};
    gmtime_r(&status.st_mtim.tv_sec, &utc);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return {etag, date};
}

// cpp-httplib applies a Range header to every 2xx answer by itself, even to
// a 200 that If-Range requires to be whole (and gives an unsatisfiable range
// a negative length); serveFile answers ranges itself, so the library must
// not see them. The request object is the library's own.
void answerRangesOurselves(const httplib::Request& request)
{
    const_cast<httplib::Request&>(request).ranges.clear();
}

// The part of a file that the request's Range asks for, as long as its
// If-Range still names this version of the file.
RangeAnswer rangeAskedFor(const httplib::Request& request, const FileIdentity& identity, std::uintmax_t size)
{
    if (!request.has_header("Range")) return {};
    if (!ifRangeHolds(request.get_header_value("If-Range"), identity.etag, identity.lastModified)) return {};
    return answerRangeHeader(request.get_header_value("Range"), size);
}

// Streams the file instead of loading it: packages can be large. Answers
// ranges, so that a download that broke off can go on where it stopped.
void serveFile(const fs::path& dir, const httplib::Request& request, httplib::Response& response)
{
    answerRangesOurselves(request);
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
    const FileIdentity identity = identityOf(file);
    response.set_header("Accept-Ranges", "bytes");
    if (!identity.etag.empty()) {
        response.set_header("ETag", identity.etag);
        response.set_header("Last-Modified", identity.lastModified);
    }

    const RangeAnswer range = rangeAskedFor(request, identity, size);
    if (range.verdict == RangeVerdict::unsatisfiable) {
        response.status = 416;
        response.set_header("Content-Range", unsatisfiedContentRange(size));
        return;
    }
    std::uintmax_t first = 0;
    std::uintmax_t length = size;
    if (range.verdict == RangeVerdict::part) {
        response.status = 206;
        response.set_header("Content-Range", contentRangeOf(range.part, size));
        first = range.part.first;
        length = range.part.last - range.part.first + 1;
    }
    auto buffer = std::make_shared<std::vector<char>>(streamPieceSize);
    response.set_content_provider(length, "application/octet-stream",
                                  [in, buffer, first](std::size_t offset, std::size_t count, httplib::DataSink& sink) {
                                      in->clear();  // a short read before leaves the stream failed
                                      in->seekg(static_cast<std::streamoff>(first + offset));
                                      in->read(buffer->data(), static_cast<std::streamsize>(std::min(count, buffer->size())));
                                      const auto got = static_cast<std::size_t>(in->gcount());
                                      return got > 0 && sink.write(buffer->data(), got);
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

// Plain HTTP, or HTTPS when a certificate and its key are given: Setup's
// own addresses are https, so a publisher can try the real thing locally.
std::unique_ptr<httplib::Server> makeServer(const ServeArguments& arguments)
{
    if (arguments.tlsCertificate.empty() != arguments.tlsKey.empty()) {
        throw usageOrIoError("--tls-cert and --tls-key must be given together");
    }
    if (arguments.tlsCertificate.empty()) return std::make_unique<httplib::Server>();
    auto server = std::make_unique<httplib::SSLServer>(arguments.tlsCertificate.c_str(), arguments.tlsKey.c_str());
    if (!server->is_valid()) {
        throw usageOrIoError("cannot use the certificate " + arguments.tlsCertificate + " with the key " +
                             arguments.tlsKey);
    }
    return server;
}

void runServe(const ServeArguments& arguments)
{
    checkArguments(arguments);
    const fs::path dir = pathFromUtf8(arguments.dir);
    const fs::path replyFile = arguments.replyFile.empty() ? fs::path() : pathFromUtf8(arguments.replyFile);
    const fs::path metricsLog = arguments.metricsLog.empty() ? fs::path() : pathFromUtf8(arguments.metricsLog);
    std::mutex logMutex;

    const std::unique_ptr<httplib::Server> serverOwner = makeServer(arguments);
    httplib::Server& server = *serverOwner;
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
    command->add_option("--tls-cert", arguments->tlsCertificate, "PEM certificate (chain) to serve HTTPS with");
    command->add_option("--tls-key", arguments->tlsKey, "PEM private key of that certificate");
    command->add_option("DIR", arguments->dir, "folder holding the installer files")->required();
    command->callback([arguments] { runServe(*arguments); });
}
