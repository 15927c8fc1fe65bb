// The HTTP server behind the tests of the HTTP client. It listens on
// 127.0.0.1 at a free port, writes that port to DIR/port, records every
// request as one JSON line in DIR/requests.jsonl before answering it, and
// stops when DIR/port is removed (or after --lifetime seconds, in case the
// test that started it died).
//
// Usage: test_http_server --dir DIR [--lifetime SECONDS] [--files FILES]
//
// Range headers are ignored (a 200 with the whole body) except where a path
// below says otherwise; where they are answered, one range "bytes=F-" or
// "bytes=F-L" per request.
//
// What it answers, by path (GET and POST alike):
//   /body/N[?sized=0][&piece=P&pause=MS][&cut=M]
//        200 with N bytes of the test pattern, with Content-Length unless
//        sized=0 (then chunked); in pieces of P bytes with MS ms between
//        them; with cut=M the connection is closed after M bytes; with
//        sized=0&announce=L the chunked body also claims Content-Length L.
//   /ranged/N?OPTIONS     N bytes of the test pattern as a file that answers
//                         ranges; OPTIONS below
//   /files/[OPTION/]...installers/NAME
//                         the file NAME of FILES, as /ranged does, with the
//                         options as path segments (Setup builds its URLs
//                         from a server prefix and /installers/NAME)
//        Options (key=value):
//        cuts=A,B,..      the first GET of the path is cut (the connection
//                         closed) once byte A of the file has gone out, the
//                         second at byte B, and so on; later GETs are not cut
//        ranges=ignore    answer every Range with the whole file (200)
//        ranges=shifted   answer a Range with a 206 whose part starts one
//                         byte before the one asked for
//        corrupt=OFFSET   the byte at OFFSET of the file is changed in every
//                         206 that carries it (never in a whole file)
//        etag=none        send no ETag (and no Last-Modified)
//        etag=changing    a new ETag with every request, so If-Range never holds
//        stall=OFFSET:MS  the first GET pauses MS ms once byte OFFSET is out
//        pace=MS          a pause of MS ms after every 64 KiB
//        pak=KIND, dat=KIND
//                         files ending in .pak (.dat) misbehave instead:
//                         endless  200 without a length, endless bytes
//                         huge     200 announcing 100 GiB, endless bytes
//                         silent   accept the request, never answer
//                         drip     200 announcing 1 MiB, one byte every 10 s
//        metrics=silent   POSTs to .../installers/metrics are never answered
//        metrics=slow     ... are answered after 400 ms, as over a slow network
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
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "test_body.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Options {
    fs::path dir;
    fs::path files;
    int lifetimeSeconds = 900;
};

// Set when the server stops, so that handlers that wait on purpose return.
std::atomic<bool> stopping{false};

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--dir") options.dir = argv[i + 1];
        else if (name == "--lifetime") options.lifetimeSeconds = std::stoi(argv[i + 1]);
        else if (name == "--files") options.files = argv[i + 1];
    }
    if (options.dir.empty()) {
        throw std::runtime_error("usage: test_http_server --dir DIR [--lifetime SECONDS] [--files FILES]");
    }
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
        // Two framings at once: WinINet follows the chunks, and only the
        // client's own count shows that the body outgrew its length.
        if (request.has_param("announce")) response.set_header("Content-Length", request.get_param_value("announce"));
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

// Waits `ms` milliseconds, or less when the server stops.
void waitUnlessStopping(std::size_t ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping && std::chrono::steady_clock::now() < end) pauseMs(std::min<std::size_t>(100, ms));
}

// ---- Files that answer ranges ------------------------------------------------

// The options of a /ranged or /files request, from its query or its path.
using FileOptions = std::map<std::string, std::string>;

FileOptions optionsOf(const httplib::Request& request)
{
    FileOptions options;
    for (const auto& [key, value] : request.params) options[key] = value;
    std::stringstream segments(request.path);
    for (std::string segment; std::getline(segments, segment, '/');) {
        const auto equals = segment.find('=');
        if (equals != std::string::npos) options[segment.substr(0, equals)] = segment.substr(equals + 1);
    }
    return options;
}

std::string option(const FileOptions& options, const std::string& key)
{
    const auto found = options.find(key);
    return found == options.end() ? std::string() : found->second;
}

std::vector<std::size_t> numberList(const std::string& text)
{
    std::vector<std::size_t> numbers;
    std::stringstream items(text);
    for (std::string item; std::getline(items, item, ',');) numbers.push_back(std::stoull(item));
    return numbers;
}

// How many GETs each path has had, so that each gets its own cut.
class RequestCounter {
public:
    int next(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        return counts_[path]++;
    }

private:
    std::mutex mutex_;
    std::map<std::string, int> counts_;
};

RequestCounter requestCounter;

// The one range of "Range: bytes=FIRST-" or "Range: bytes=FIRST-LAST", the
// forms Setup sends; none for anything else.
struct AskedRange {
    std::size_t first = 0;
    std::optional<std::size_t> last;
};

std::optional<AskedRange> askedRange(const httplib::Request& request)
{
    const std::string range = request.get_header_value("Range");
    if (!range.starts_with("bytes=")) return std::nullopt;
    const std::string spec = range.substr(6);
    const auto dash = spec.find('-');
    if (dash == std::string::npos) return std::nullopt;
    const std::string first = spec.substr(0, dash);
    const std::string last = spec.substr(dash + 1);
    auto digits = [](const std::string& text) { return text.find_first_not_of("0123456789") == std::string::npos; };
    if (first.empty() || !digits(first) || !digits(last)) return std::nullopt;
    AskedRange asked{std::stoull(first), std::nullopt};
    if (!last.empty()) asked.last = std::stoull(last);
    if (asked.last && *asked.last < asked.first) return std::nullopt;
    return asked;
}

// cpp-httplib applies a Range header to every 2xx answer by itself, even to
// a 200 meant to be whole; these handlers answer ranges themselves, so the
// library must not see them. The request object is the library's own.
void answerRangesOurselves(const httplib::Request& request)
{
    const_cast<httplib::Request&>(request).ranges.clear();
}

void serveRangedFile(const httplib::Request& request, httplib::Response& response, std::shared_ptr<const std::string> file)
{
    answerRangesOurselves(request);
    const FileOptions options = optionsOf(request);
    const int number = requestCounter.next(request.path + "?" + option(options, "tag"));
    const std::vector<std::size_t> cuts = numberList(option(options, "cuts"));
    const std::size_t cutAt = number < static_cast<int>(cuts.size()) ? cuts[number] : file->size();
    std::size_t stallAt = file->size() + 1;
    std::size_t stallMs = 0;
    if (const std::string stall = option(options, "stall"); !stall.empty() && number == 0) {
        stallAt = std::stoull(stall.substr(0, stall.find(':')));
        stallMs = std::stoull(stall.substr(stall.find(':') + 1));
    }

    const std::string etagMode = option(options, "etag");
    const std::string etag = etagMode == "changing" ? "\"v" + std::to_string(number) + "\"" : "\"test-file\"";
    if (etagMode != "none") {
        response.set_header("ETag", etag);
        response.set_header("Last-Modified", "Tue, 10 Dec 2024 08:00:00 GMT");
    }

    std::size_t first = 0;
    std::size_t end = file->size();
    const auto asked = askedRange(request);
    const std::string ifRange = request.get_header_value("If-Range");
    const bool rangeHolds = ifRange.empty() || (etagMode != "none" && ifRange == etag);
    const std::string rangeMode = option(options, "ranges");
    if (asked && rangeHolds && rangeMode != "ignore") {
        if (asked->first >= file->size()) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(file->size()));
            return;
        }
        first = rangeMode == "shifted" && asked->first > 0 ? asked->first - 1 : asked->first;
        if (asked->last) end = std::min(end, *asked->last + 1);
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(end - 1) + "/" +
                                                 std::to_string(file->size()));
    }
    // A byte changed in every part sent, never in the whole file: a cache on
    // the way that spoils ranges.
    const std::string corrupt = option(options, "corrupt");
    const std::size_t corruptAt = corrupt.empty() || response.status != 206 ? file->size() : std::stoull(corrupt);
    const std::string pace = option(options, "pace");
    const std::size_t paceMs = pace.empty() ? 0 : std::stoull(pace);
    // The provider is called again for each piece, one call at a time.
    auto stalled = std::make_shared<bool>(false);
    response.set_content_provider(
        end - first, "application/octet-stream",
        [=](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            const std::size_t position = first + offset;
            if (position >= cutAt) return false;
            if (offset > 0) waitUnlessStopping(paceMs);
            if (position == stallAt && !*stalled) {
                *stalled = true;
                waitUnlessStopping(stallMs);
            }
            std::size_t pieceEnd = std::min({position + 65536, cutAt, end});
            if (position < stallAt && pieceEnd > stallAt) pieceEnd = stallAt;
            std::string piece(file->data() + position, pieceEnd - position);
            if (corruptAt >= position && corruptAt < pieceEnd) piece[corruptAt - position] ^= 0x01;
            return sink.write(piece.data(), piece.size());
        });
}

std::shared_ptr<const std::string> testFile(std::size_t size)
{
    return std::make_shared<const std::string>(testBody(size));
}

std::shared_ptr<const std::string> readFileFromDisk(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    return std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's bytes, read again only when the file changed since the last
// request for it: an upgrade asks for a large package in many ranges.
std::shared_ptr<const std::string> fileFromDisk(const fs::path& file)
{
    struct Cached {
        fs::file_time_type modified;
        std::uintmax_t size = 0;
        std::shared_ptr<const std::string> bytes;
    };
    static std::mutex mutex;
    static std::map<fs::path, Cached> cache;
    std::error_code error;
    const auto modified = fs::last_write_time(file, error);
    const auto size = error ? 0 : fs::file_size(file, error);
    if (error) return nullptr;
    std::lock_guard lock(mutex);
    Cached& cached = cache[file];
    if (!cached.bytes || cached.modified != modified || cached.size != size) {
        cached = {modified, size, readFileFromDisk(file)};
    }
    return cached.bytes;
}

// ---- Servers that misbehave ----------------------------------------------------

constexpr std::uint64_t hundredGiB = 100ull << 30;

// Endless bytes of the pattern, `piece` at a time.
bool writeEndlessly(std::size_t offset, httplib::DataSink& sink)
{
    std::string bytes(65536, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(testBodyByte(offset + i));
    return !stopping && sink.write(bytes.data(), bytes.size());
}

void misbehave(const std::string& kind, httplib::Response& response)
{
    if (kind == "endless") {
        response.set_chunked_content_provider("application/octet-stream",
                                              [](std::size_t offset, httplib::DataSink& sink) {
                                                  return writeEndlessly(offset, sink);
                                              });
    } else if (kind == "huge") {
        response.set_content_provider(hundredGiB, "application/octet-stream",
                                      [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          return writeEndlessly(offset, sink);
                                      });
    } else if (kind == "silent") {
        // Bounded, so that the server's threads come back for the next case.
        waitUnlessStopping(240000);
        response.status = 503;
    } else if (kind == "drip") {
        response.set_content_provider(1 << 20, "application/octet-stream",
                                      [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset > 0) waitUnlessStopping(10000);
                                          const char byte = static_cast<char>(testBodyByte(offset));
                                          return !stopping && sink.write(&byte, 1);
                                      });
    } else {
        response.status = 400;
        response.set_content("unknown misbehaviour " + kind, "text/plain");
    }
}

void serveFiles(const fs::path& files, const httplib::Request& request, httplib::Response& response)
{
    const std::string& path = request.path;
    const std::string name = path.substr(path.rfind('/') + 1);
    const FileOptions options = optionsOf(request);
    if (name == "metrics" && request.method == "POST") {
        const std::string kind = option(options, "metrics");
        if (kind == "silent") {
            waitUnlessStopping(240000);
            response.status = 503;
        } else {
            if (kind == "slow") waitUnlessStopping(400);
            response.set_content("{}", "application/json");
        }
        return;
    }
    const std::string extension = name.substr(name.rfind('.') + 1);
    if (const std::string kind = option(options, extension); !kind.empty()) {
        answerRangesOurselves(request);
        misbehave(kind, response);
        return;
    }
    const auto file = files.empty() || name.empty() ? nullptr : fileFromDisk(files / name);
    if (!file) {
        response.status = 404;
        return;
    }
    serveRangedFile(request, response, file);
}

void answer(const httplib::Request& request, httplib::Response& response, const Options& server)
{
    const std::string& path = request.path;
    if (path.starts_with("/files/")) {
        serveFiles(server.files, request, response);
    } else if (path.starts_with("/ranged/")) {
        serveRangedFile(request, response, testFile(std::stoull(path.substr(8))));
    } else if (path.starts_with("/body/")) {
        answerRangesOurselves(request);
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
        auto handler = [&log, &options](const httplib::Request& request, httplib::Response& response) {
            log.record(request);
            answer(request, response, options);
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
            stopping = true;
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
