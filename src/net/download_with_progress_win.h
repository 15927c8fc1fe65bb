#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "net/file_downloader_win.h"

// Downloads `url` into `filePath` on a worker thread while a progress window
// (hidden under /VERYSILENT) shows `statusText` followed by the percentage and
// speed; the calling thread handles its messages meanwhile. The closing line
// ("Verifying download...", the error's text, or "Download failed!") stays for
// two seconds. True when the whole file was written; never throws. Requests
// carry the run's User-Agent. A file past `maxFileBytes` (0: no such limit),
// or one that would leave its volume without its reserve of free space, is
// refused with its reason as the closing line.
bool downloadFileWithProgress(const std::string& filePath, const std::string& url, const std::string& statusText,
                              std::uint64_t maxFileBytes = 0);

// The same into `file`, which the caller made at `filePath` and holds open
// for writing without sharing it: written only through that handle (see
// FileDownloader::download), every piece shown to `written` as it goes in.
bool downloadFileWithProgress(const std::string& filePath, HANDLE file, const std::string& url,
                              const std::string& statusText, std::uint64_t maxFileBytes,
                              FileDownloader::WriteObserver written);
