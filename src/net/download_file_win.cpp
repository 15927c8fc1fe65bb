/*
 * Owns the download's output file. startFromZero opens or truncates it, append writes each piece
 * and reports it to the observer, and keep or the destructor decide whether a file created here
 * survives. When the caller gives a handle, every write goes through it instead of one opened
 * here.
 */
#include "net/download_file_win.h"

#include <stdexcept>

#include "common/strings_win.h"

namespace {

bool writeAll(HANDLE file, const char* data, DWORD size)
{
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

}  // namespace

DownloadFile::DownloadFile(const std::string& path, HANDLE callersFile, FileDownloader::WriteObserver written,
                           std::uint64_t base)
    : path_(path), widePath_(toWide(path)), callersFile_(callersFile), written_(std::move(written)),
      base_(callersFile ? base : 0)
{
}

DownloadFile::~DownloadFile()
{
    if (kept_ || !opened_ || callersFile_) return;
    // Closed first, because the file is still open through this handle, which shares only reading.
    handle_.reset();
    DeleteFileW(widePath_.c_str());
}

void DownloadFile::startFromZero()
{
    if (callersFile_) {
        LARGE_INTEGER start{};
        start.QuadPart = static_cast<LONGLONG>(base_);
        // Truncating at `base_` drops what an earlier attempt wrote after it and keeps the
        // caller's bytes before it.
        if (!SetFilePointerEx(callersFile_, start, nullptr, FILE_BEGIN) || !SetEndOfFile(callersFile_))
            throw std::runtime_error("Failed to open file for writing: " + path_);
    } else {
        handle_.reset();  // first: the open handle shares no writing
        handle_.reset(CreateFileW(widePath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle_) throw std::runtime_error("Failed to open file for writing: " + path_);
    }
    opened_ = true;
    size_ = 0;
    if (written_) written_(0, {});
}

bool DownloadFile::append(const char* data, DWORD count)
{
    if (!writeAll(callersFile_ ? callersFile_ : handle_.get(), data, count)) return false;
    // The observer gets each piece with its offset before `size_` grows, so offsets start again at
    // 0 after each startFromZero.
    if (written_) written_(size_, {reinterpret_cast<const std::uint8_t*>(data), count});
    size_ += count;
    return true;
}

void DownloadFile::keep()
{
    kept_ = true;
    handle_.reset();
}

std::wstring DownloadFile::folder() const
{
    const auto slash = widePath_.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : widePath_.substr(0, slash + 1);
}
