/*
 * Reads the status code, headers and announced length of an answer WinINet has received, and words
 * the error for a failing status.
 */
#include "net/http_answer_win.h"

#include <cstdlib>

#include "net/content_length.h"

long statusCodeOf(HINTERNET request, bool& readable)
{
    char text[16] = {};
    DWORD length = sizeof(text);
    readable = HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE, text, &length, nullptr);
    // The buffer starts zeroed, so a failed query leaves empty text and atol gives 0.
    return std::atol(text);
}

std::optional<std::string> headerText(HINTERNET request, DWORD query)
{
    std::string text(256, '\0');
    DWORD length = static_cast<DWORD>(text.size());
    DWORD index = 0;
    if (!HttpQueryInfoA(request, query, text.data(), &length, &index)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
        // WinINet has set length to the size needed; the buffer grows to that plus one, and the
        // index restarts at the header's first occurrence.
        text.assign(length + 1, '\0');
        index = 0;
        if (!HttpQueryInfoA(request, query, text.data(), &length, &index)) return std::nullopt;
    }
    text.resize(length);
    return text;
}

std::optional<std::uint64_t> contentLengthOf(HINTERNET request)
{
    const auto text = headerText(request, HTTP_QUERY_CONTENT_LENGTH);
    if (!text) return std::nullopt;
    return parseContentLength(*text);
}

std::string httpError(long status)
{
    return "HTTP error: " + std::to_string(status);
}
