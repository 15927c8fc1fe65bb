#pragma once

#include <string>

// Downloads `url` into `filePath` on a worker thread while a progress window
// (hidden under /VERYSILENT) shows `statusText` followed by the percentage and
// speed; the calling thread pumps its messages meanwhile. The closing line
// ("Verifying download...", the error's text, or "Download failed!") stays for
// two seconds. True when the whole file was written; never throws. Requests
// carry the run's User-Agent.
bool downloadFileWithProgress(const std::string& filePath, const std::string& url, const std::string& statusText);

// The fatal stop after a failed download: a message box naming the server
// (not under /VERYSILENT), then the process ends with exit code -1.
[[noreturn]] void exitOnDownloadFailure();
