// mksetup serve: a local product server for trying Setup out, and the
// collector of its events. It answers GET /installers/<file> with the files
// of DIR (whole, or the range asked for) and takes every POST to
// /installers/metrics: appended as one line to a log, stored in an event
// store with --events, and answered with a reply file. With --report-token
// it serves the report of the stored events at /installers/report. With
// --tls-cert and --tls-key it speaks HTTPS instead of HTTP.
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

#include "command_error.h"
#include "commands.h"
#include "common/path_text.h"
#include "funnel/events/event_store.h"
#include "funnel/events/event_writer.h"
#include "server/bearer_token.h"
#include "server/byte_ranges.h"
#include "server/metric_posts.h"
#include "server/report_page.h"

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
    std::string events;
    std::string reportToken;
    std::string reportTokenFile;
    bool behindProxy = false;
};

// Requests are served by a pool of threads, each holding one connection
// while it is kept alive; a post to a store waits for its batch. Enough
// threads that a few dozen clients at once need not queue for one.
constexpr std::size_t serverThreads = 64;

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

// The report token from --report-token, or the first line of
// --report-token-file (which keeps it out of the process list); "" for none.
std::string reportTokenOf(const ServeArguments& arguments)
{
    if (!arguments.reportToken.empty() && !arguments.reportTokenFile.empty()) {
        throw usageOrIoError("--report-token and --report-token-file cannot be given together");
    }
    std::string token = arguments.reportToken;
    if (!arguments.reportTokenFile.empty()) {
        std::ifstream in(pathFromUtf8(arguments.reportTokenFile), std::ios::binary);
        if (!in || !std::getline(in, token)) throw usageOrIoError("cannot read the report token file " + arguments.reportTokenFile);
        while (!token.empty() && (token.back() == '\r' || token.back() == ' ' || token.back() == '\t')) token.pop_back();
    }
    if (token.empty() && arguments.reportToken.empty() && arguments.reportTokenFile.empty()) return token;
    if (arguments.events.empty()) throw usageOrIoError("the report page needs --events: it shows the events stored there");
    if (!isUsableReportToken(token)) {
        throw usageOrIoError("the report token must be 16 to 512 letters, digits or - . _ ~ + / (a trailing = allowed)");
    }
    return token;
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
// thread started after this and taken by one waiting thread, which may
// safely stop the server.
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

std::unique_ptr<EventWriter> openEventWriter(const std::string& location)
{
    if (location.empty()) return nullptr;
    try {
        return std::make_unique<EventWriter>(openEventStore(location, StoreUse::collect));
    } catch (const StoreError& error) {
        throw usageOrIoError(error.what());
    }
}

std::string countsText(const RefusalCounts& counts)
{
    std::string text;
    for (const auto& [reason, count] : counts) text += (text.empty() ? "" : ", ") + reason + " " + std::to_string(count);
    return text;
}

std::int64_t totalOf(const RefusalCounts& counts)
{
    std::int64_t total = 0;
    for (const auto& [reason, count] : counts) total += count;
    return total;
}

// One line on stdout when the collector stops, after the port line.
void printTotals(const EventWriter::Totals& totals)
{
    std::cout << "stopped: " << totals.stored << " events stored, " << totalOf(totals.refused) << " posts refused";
    if (!totals.refused.empty()) std::cout << " (" << countsText(totals.refused) << ")";
    if (totals.notStored > 0) std::cout << ", " << totals.notStored << " events not stored: the store failed";
    if (!totals.refusalsUnsaved.empty()) std::cout << ", refusals not counted in the store: " << countsText(totals.refusalsUnsaved);
    std::cout << std::endl;
}

void runServe(const ServeArguments& arguments)
{
    checkArguments(arguments);
    const std::string reportToken = reportTokenOf(arguments);
    const fs::path dir = pathFromUtf8(arguments.dir);
    MetricsEndpoint metrics;
    metrics.replyFile = arguments.replyFile.empty() ? fs::path() : pathFromUtf8(arguments.replyFile);
    metrics.metricsLog = arguments.metricsLog.empty() ? fs::path() : pathFromUtf8(arguments.metricsLog);
    metrics.behindProxy = arguments.behindProxy;
    const ReportPage reportPage{arguments.events, reportToken};

    const std::unique_ptr<httplib::Server> serverOwner = makeServer(arguments);
    httplib::Server& server = *serverOwner;
    // The library's default (SO_REUSEPORT) would let a second server share a
    // port that is already serving; only reuse a port left in TIME_WAIT.
    int listeningSocket = -1;
    server.set_socket_options([&listeningSocket](int socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        listeningSocket = socket;
    });
    // Answers are written in pieces (headers, then body): without this each
    // small answer waits for the client's delayed acknowledgement, 40 ms.
    server.set_tcp_nodelay(true);
    server.new_task_queue = [] { return new httplib::ThreadPool(serverThreads); };
    // Without a token there is no page: the path is just a file name.
    if (!reportToken.empty()) {
        server.Get("/installers/report", [&reportPage](const httplib::Request& request, httplib::Response& response) {
            answerReportRequest(reportPage, request, response);
        });
    }
    server.Get(R"(/installers/([^/]+))", [&dir](const httplib::Request& request, httplib::Response& response) {
        serveFile(dir, request, response);
    });
    server.Post("/installers/metrics", [&metrics](const httplib::Request& request, httplib::Response& response,
                                                  const httplib::ContentReader& readContent) {
        answerMetricPost(metrics, request, response, readContent);
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
    });

    const int port = arguments.port == 0 ? server.bind_to_any_port(arguments.bindAddress)
                                         : (server.bind_to_port(arguments.bindAddress, arguments.port) ? arguments.port : -1);
    if (port <= 0) {
        throw usageOrIoError("cannot listen on " + arguments.bindAddress + " port " + std::to_string(arguments.port));
    }
    // The library listens with a queue of 5 connections: in a burst of
    // clients the rest are dropped and retry a second later. Listening again
    // only deepens the queue.
    if (listeningSocket >= 0) listen(listeningSocket, SOMAXCONN);
    checkMetricsLog(metrics.metricsLog, arguments.metricsLog);
    // Before the writer's thread exists, which must not take the signals.
    stopOnSignals(server);
    const std::unique_ptr<EventWriter> writer = openEventWriter(arguments.events);
    metrics.writer = writer.get();
    std::cout << port << std::endl;  // the one line scripts wait for
    const bool stoppedCleanly = server.listen_after_bind();
    // Every post has been answered; what is still queued (refusal counts)
    // goes to the store before the collector ends.
    if (writer) printTotals(writer->stop());
    if (!stoppedCleanly) throw usageOrIoError("the server stopped unexpectedly");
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
    command->add_option("--events", arguments->events,
                        "store every event in this SQLite file (made when missing) or PostgreSQL database "
                        "(postgresql://…); posts that are not Setup's events are answered 400 and counted");
    command->add_option("--report-token", arguments->reportToken,
                        "serve the report at /installers/report to requests with \"Authorization: Bearer TOKEN\"");
    command->add_option("--report-token-file", arguments->reportTokenFile,
                        "the same, with the token read from the file's first line (kept out of the process list)");
    command->add_flag("--behind-proxy", arguments->behindProxy,
                      "take the client's address from the X-Real-IP header that a proxy in front sets");
    command->add_option("DIR", arguments->dir, "folder holding the installer files")->required();
    command->callback([arguments] { runServe(*arguments); });
}
