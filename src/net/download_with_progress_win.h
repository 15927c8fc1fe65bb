#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// What bounds a download into a held file: `maxFileBytes` as above, and the
// length the caller expects the file to have (when it knows one). A server
// that announces another length before its body gets the download without
// either, in the same window: the caller's expectation came from elsewhere
// (an index of another version), and the file is checked on its own anyway.
struct DownloadBound {
    std::uint64_t maxFileBytes = 0;
    std::optional<std::uint64_t> expectedFileBytes;
};

// The same into `file`, which the caller made at `filePath` and holds open
// for writing without sharing it: written only through that handle (see
// FileDownloader::download), every piece shown to `written` as it goes in.
bool downloadFileWithProgress(const std::string& filePath, HANDLE file, const std::string& url,
                              const std::string& statusText, const DownloadBound& bound,
                              FileDownloader::WriteObserver written);

// Downloads the `parts` of the file at `url`, one range request each (each
// resumed like any download), into `file` held as above, one after the
// other from its start, with one progress window that counts the bytes of
// all parts. True when every part arrived whole; false at the first that
// did not (also when the server does not answer ranges). Never throws.
bool downloadPartsWithProgress(const std::string& filePath, HANDLE file, const std::string& url,
                               const std::string& statusText, const std::vector<FilePart>& parts);
