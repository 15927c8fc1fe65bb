/*
 * Answers the report page. It checks the bearer token first, then reads the since and product
 * filters and opens the event store for reading. It renders the report as HTML and sends it with
 * headers that forbid caching, type sniffing and outside content.
 */
#include "server/report_page.h"

#include <limits>
#include <memory>
#include <optional>

#include "funnel/events/event_store.h"
#include "funnel/report/report_html.h"
#include "funnel/report/report_source.h"
#include "funnel/report/report_time.h"
#include "server/bearer_token.h"

namespace {

void answerText(httplib::Response& response, int status, const std::string& text)
{
    response.status = status;
    response.set_content(text + "\n", "text/plain; charset=utf-8");
}

}  // namespace

void answerReportRequest(const ReportPage& page, const httplib::Request& request, httplib::Response& response)
{
    // Nothing of the page, not even whether the store can be read, before
    // the token is known good.
    response.set_header("Cache-Control", "no-store");
    // Cache-Control was set before this check, so a 401 answer is not kept in a cache either.
    if (!carriesBearerToken(request.get_header_value("Authorization"), page.token)) {
        response.set_header("WWW-Authenticate", "Bearer realm=\"report\"");
        return answerText(response, 401, "a valid bearer token is needed");
    }
    // With no since, the lowest possible time is the start, so no event is left out by date.
    std::int64_t sinceMs = std::numeric_limits<std::int64_t>::min();
    const std::string since = request.get_param_value("since");
    if (!since.empty()) {
        const auto start = utcDayStartMs(since);
        if (!start) return answerText(response, 400, "since takes a day written YYYY-MM-DD");
        sinceMs = *start;
    }
    // has_param tells an empty "?product=" apart from no parameter: the first still passes a
    // value, the second passes none.
    const std::optional<std::string> product =
        request.has_param("product") ? std::optional<std::string>(request.get_param_value("product")) : std::nullopt;
    std::string html;
    try {
        // The store is opened for each request and released when the unique_ptr leaves this block;
        // a StoreError while opening or reading answers 503 with its message.
        const std::unique_ptr<EventStore> store = openEventStore(page.storeLocation, StoreUse::read);
        html = renderReportHtml(readFunnelReport(*store, sinceMs, product), ReportScope{product.value_or(""), since});
    } catch (const StoreError& error) {
        return answerText(response, 503, error.what());
    }
    // The page's own policy, once more as a header: no scripts, no frames,
    // nothing from elsewhere.
    response.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_content(html, "text/html; charset=utf-8");
}
