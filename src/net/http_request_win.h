#pragma once

#include <windows.h>
#include <wininet.h>

#include <string>

#include "net/url.h"

// What every request of the HTTP client carries: its flags, its headers and
// its time-outs.

// The flags of a request that never uses or fills the cache, shows no
// dialog, and speaks TLS when `secure`.
DWORD requestFlags(bool secure);

// Adds (or replaces) the CR LF header lines `headers`; false when WinINet
// refuses them.
bool addHeaders(HINTERNET request, const std::string& headers);

extern const std::string cacheHeaders;
extern const std::string contentTypeHeader;

// Sets the connect, send and receive time-outs of a root or request handle.
void applyTimeouts(HINTERNET handle, DWORD timeoutMs);

// The URL split into its parts; throws "Failed to parse URL: " + url when it
// cannot be.
UrlParts crackUrlOrThrow(const std::string& url);
