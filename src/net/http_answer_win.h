#pragma once

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <optional>
#include <string>

// What WinINet tells of the answer to a sent request.

// The status code as WinINet reports it; 0 when it cannot be read, and
// `readable` false then.
long statusCodeOf(HINTERNET request, bool& readable);

// A header of the answer as text (`query` an HTTP_QUERY_ value); none when
// it is absent.
std::optional<std::string> headerText(HINTERNET request, DWORD query);

// The announced length (see net/content_length.h); none without one or with
// one that is no number.
std::optional<std::uint64_t> contentLengthOf(HINTERNET request);

// "HTTP error: 404"
std::string httpError(long status);
