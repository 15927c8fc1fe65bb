/*
 * Handles each metrics post. With an event writer, it reads the body up to a limit and parses it
 * as a Setup event. It then adds the time, user agent and client address, stores the event, logs
 * the body and answers with the reply file. Without a writer, the whole body is logged as it came
 * and the reply file is the answer. Refusals answer 400 and are counted in the writer by reason; a
 * failed store answers 503 and nothing is logged.
 */
#include "server/metric_posts.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>

#include "common/path_text.h"
#include "funnel/events/event_post.h"

namespace {

// One line per event, whatever whitespace the body holds: newlines in JSON
// can only be whitespace (inside strings they are escaped).
std::string asOneLine(std::string body)
{
    // "\r\n" becomes two spaces, which keeps each event on a line of its own in the log.
    std::replace(body.begin(), body.end(), '\n', ' ');
    std::replace(body.begin(), body.end(), '\r', ' ');
    return body;
}

std::string readWhole(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + pathToUtf8(file));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The whole body, or none when it is longer than `limit`: then no more of it
// is read than the limit and one piece.
std::optional<std::string> bodyWithin(const httplib::Request& request, const httplib::ContentReader& readContent,
                                      std::size_t limit)
{
    // A declared length over the limit is refused before any body is read. Otherwise pieces are
    // taken until one would pass the limit: with a limit of 1000, pieces of 600 and 600 stop at
    // the second, while a body of exactly 1000 is kept.
    if (request.has_header("Content-Length") && request.get_header_value<std::uint64_t>("Content-Length") > limit) return std::nullopt;
    std::string body;
    bool tooLarge = false;
    readContent([&](const char* data, std::size_t length) {
        tooLarge = body.size() + length > limit;
        if (!tooLarge) body.append(data, length);
        // Returning false tells the reader to stop, leaving the rest of the body unread.
        return !tooLarge;
    });
    if (tooLarge) return std::nullopt;
    return body;
}

std::string wholeBody(const httplib::ContentReader& readContent)
{
    std::string body;
    readContent([&](const char* data, std::size_t length) {
        body.append(data, length);
        return true;
    });
    return body;
}

void appendToLog(MetricsEndpoint& endpoint, const std::string& body)
{
    if (endpoint.metricsLog.empty()) return;
    // Several server threads can answer posts at once; the lock keeps their lines from
    // interleaving in the file.
    std::lock_guard lock(endpoint.logMutex);
    std::ofstream log(endpoint.metricsLog, std::ios::app | std::ios::binary);
    log << asOneLine(body) << '\n';
}

void answerWithReply(const MetricsEndpoint& endpoint, httplib::Response& response)
{
    // The reply file is read anew for each answer, so an edit to it takes effect on the next post;
    // a file that cannot be opened throws.
    response.set_content(endpoint.replyFile.empty() ? std::string() : readWhole(endpoint.replyFile), "application/json");
}

void refuse(MetricsEndpoint& endpoint, httplib::Response& response, PostRefusal refusal)
{
    const std::string reason = refusalName(refusal);
    endpoint.writer->countRefusal(reason);
    response.status = 400;
    response.set_content("refused: " + reason + "\n", "text/plain");
}

std::string clientAddress(const MetricsEndpoint& endpoint, const httplib::Request& request)
{
    // Without behindProxy the header is ignored, so a client cannot choose its own recorded
    // address by sending it.
    if (endpoint.behindProxy && request.has_header("X-Real-IP")) return request.get_header_value("X-Real-IP");
    return request.remote_addr;
}

void storeAndAnswer(MetricsEndpoint& endpoint, const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& readContent)
{
    const std::optional<std::string> body = bodyWithin(request, readContent, maxEventBodyBytes);
    if (!body) {
        // The rest of the body was never read: the connection cannot carry
        // another request.
        response.set_header("Connection", "close");
        return refuse(endpoint, response, PostRefusal::tooLarge);
    }
    ParsedPost post = parseEventPost(*body);
    if (post.refusal != PostRefusal::none) return refuse(endpoint, response, post.refusal);
    StoredEvent event{nowMs(),
                      post.event.code,
                      std::move(post.event.product),
                      std::move(post.event.machine),
                      request.get_header_value("User-Agent"),
                      clientAddress(endpoint, request)};
    if (!isStorableText(event.userAgent) || !isStorableText(event.client)) {
        return refuse(endpoint, response, PostRefusal::unusableText);
    }
    if (!endpoint.writer->store(std::move(event))) {
        // Not stored: say so, rather than answer as if all were well.
        response.status = 503;
        response.set_content("the event could not be stored\n", "text/plain");
        return;
    }
    // Reached only once the store has taken the event, so in store mode the log holds stored
    // events and no refused or failed ones.
    appendToLog(endpoint, *body);
    answerWithReply(endpoint, response);
}

}  // namespace

void answerMetricPost(MetricsEndpoint& endpoint, const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader& readContent)
{
    if (endpoint.writer) return storeAndAnswer(endpoint, request, response, readContent);
    // No size limit and no parsing here: the log shows whatever the client sent.
    appendToLog(endpoint, wholeBody(readContent));
    answerWithReply(endpoint, response);
}
