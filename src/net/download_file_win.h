#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "common/handles_win.h"
#include "net/file_downloader_win.h"

// The file a download writes: opened at the first answer that carries it
// (an HTTP error leaves an older file alone), emptied when the download
// starts over, and deleted when the download ends without it, unless kept.
// A file the caller holds is only written: emptied from `base` on and filled
// from there through the caller's handle (what lies before `base` stays),
// and left to the caller whatever the download's end. Sizes and the offsets
// told to `written` count from `base`.
class DownloadFile {
public:
    DownloadFile(const std::string& path, HANDLE callersFile, FileDownloader::WriteObserver written,
                 std::uint64_t base);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Creates the file, or empties it, to be written from byte 0. Throws
    // "Failed to open file for writing: " + path when it cannot.
    void startFromZero();

    // Writes the piece at the file's end; false when it was not written whole.
    bool append(const char* data, DWORD count);

    std::uint64_t size() const { return size_; }

    // The download ends with the file as it is: it is not deleted.
    void keep();

    // The folder the file is written to, whose volume's space counts.
    std::wstring folder() const;

private:
    std::string path_;
    std::wstring widePath_;
    FileHandle handle_;
    HANDLE callersFile_ = nullptr;
    FileDownloader::WriteObserver written_;
    std::uint64_t base_ = 0;
    std::uint64_t size_ = 0;
    bool opened_ = false;
    bool kept_ = false;
};
