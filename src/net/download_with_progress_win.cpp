#include "net/download_with_progress_win.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "app/message_pump_win.h"
#include "app/setup_state.h"
#include "common/handles_win.h"
#include "common/strings_win.h"
#include "ui/progress_window_win.h"
#include "text/display_language.h"

namespace {

constexpr auto closingLineDuration = std::chrono::seconds(2);

// What the worker does with the downloader set up for the run: one download
// or several, each reporting through the callback given.
using DownloadWork = std::function<bool(FileDownloader&, const FileDownloader::ProgressCallback&)>;

// The worker's results; the calling thread reads them only after `finished`
// is set and the worker has been joined.
struct DownloadOutcome {
    bool success = false;
    std::string errorMessage;
    KernelHandle finished{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

// Never stops the download: the window only shows how far it got. Each line
// sent waits for the window's thread, so a line that would show the same
// again is not sent. (The bar runs as a marquee: positions change nothing.)
FileDownloader::ProgressCallback showProgressIn(ProgressWindow& window, const std::string& statusText)
{
    auto lastLine = std::make_shared<std::string>();
    return [&window, statusText, lastLine](const FileDownloader::ProgressInfo& info) {
        std::string line = progressStatusLine(statusText, info);
        if (line != *lastLine) window.setText(toWide(line));
        *lastLine = std::move(line);
        return true;
    };
}

void runDownload(FileDownloader& downloader, ProgressWindow& window, const DownloadWork& work,
                 const std::string& statusText, DownloadOutcome& outcome)
{
    try {
        outcome.success = work(downloader, showProgressIn(window, statusText));
    } catch (const std::exception& error) {
        outcome.errorMessage = error.what();
        outcome.success = false;
    }
    SetEvent(outcome.finished.get());
}

std::wstring closingLine(const DownloadOutcome& outcome)
{
    if (outcome.success) return toWide(texts().verifyingDownload);
    if (!outcome.errorMessage.empty())
        return toWide(formatText(texts().downloadError, {{"error", outcome.errorMessage}}));
    return toWide(texts().downloadFailed);
}

bool downloadWithWindow(const DownloadWork& work, const std::string& statusText)
{
    std::optional<ProgressWindow> window;
    window.emplace(toWide(texts().setupCaption), true);
    ShowWindow(window->hwnd(), setupState.verySilent ? SW_HIDE : SW_SHOW);
    UpdateWindow(window->hwnd());
    window->setText(toWide(statusText));

    FileDownloader downloader;
    downloader.userAgent = setupState.userAgent;
    downloader.timeoutMs = 30000;
    downloader.noCache = true;

    DownloadOutcome outcome;
    if (!outcome.finished) return false;
    std::thread worker(runDownload, std::ref(downloader), std::ref(*window), std::cref(work), std::cref(statusText),
                       std::ref(outcome));
    // The worker's window updates are sent messages: they wait for this
    // thread to take them, so it handles each as it comes until the worker
    // is done.
    waitWithMessages(outcome.finished.get());
    worker.join();

    window->setText(closingLine(outcome));
    pauseWithMessages(closingLineDuration);
    window.reset();

    return outcome.errorMessage.empty() && outcome.success;
}

// No window, no thread, or a failed join: the download did not happen.
bool downloadOrFalse(const DownloadWork& work, const std::string& statusText)
{
    try {
        return downloadWithWindow(work, statusText);
    } catch (...) {
        return false;
    }
}

// The parts' progress as one download of all their bytes: the window counts
// what has arrived of every part so far.
FileDownloader::ProgressCallback partsProgress(const FileDownloader::ProgressCallback& progress,
                                               std::uint64_t totalBytes, const std::uint64_t& bytesBefore)
{
    return [&progress, totalBytes, &bytesBefore](const FileDownloader::ProgressInfo& info) {
        FileDownloader::ProgressInfo whole = info;
        whole.totalBytes = totalBytes;
        whole.downloadedBytes = bytesBefore + info.downloadedBytes;
        whole.percent = totalBytes == 0 ? 100 : static_cast<std::int32_t>(whole.downloadedBytes * 100 / totalBytes);
        return progress(whole);
    };
}

}  // namespace

bool downloadFileWithProgress(const std::string& filePath, const std::string& url, const std::string& statusText,
                              std::uint64_t maxFileBytes)
{
    return downloadOrFalse(
        [&](FileDownloader& downloader, const FileDownloader::ProgressCallback& progress) {
            downloader.maxFileBytes = maxFileBytes;
            return downloader.download(url, filePath, progress);
        },
        statusText);
}

bool downloadFileWithProgress(const std::string& filePath, HANDLE file, const std::string& url,
                              const std::string& statusText, const DownloadBound& bound,
                              FileDownloader::WriteObserver written)
{
    return downloadOrFalse(
        [&](FileDownloader& downloader, const FileDownloader::ProgressCallback& progress) {
            downloader.maxFileBytes = bound.maxFileBytes;
            downloader.expectedFileBytes = bound.expectedFileBytes;
            try {
                return downloader.download(url, filePath, file, progress, written);
            } catch (const AnnouncedLengthMismatch&) {
                // Nothing of the body was read: the file as the server has it.
                downloader.maxFileBytes = 0;
                downloader.expectedFileBytes.reset();
                return downloader.download(url, filePath, file, progress, written);
            }
        },
        statusText);
}

bool downloadPartsWithProgress(const std::string& filePath, HANDLE file, const std::string& url,
                               const std::string& statusText, const std::vector<FilePart>& parts)
{
    std::uint64_t totalBytes = 0;
    for (const FilePart& part : parts) totalBytes += part.length;
    return downloadOrFalse(
        [&](FileDownloader& downloader, const FileDownloader::ProgressCallback& progress) {
            std::uint64_t bytesBefore = 0;
            const auto counted = partsProgress(progress, totalBytes, bytesBefore);
            for (const FilePart& part : parts) {
                if (!downloader.downloadPart(url, filePath, file, bytesBefore, part, counted, {})) return false;
                bytesBefore += part.length;
            }
            return true;
        },
        statusText);
}
