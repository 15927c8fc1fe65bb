#include "net/download_with_progress_win.h"

#include <chrono>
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

// Where the download goes: a path, and the caller's handle when it holds
// the file.
struct DownloadTarget {
    const std::string& filePath;
    HANDLE file = nullptr;
    FileDownloader::WriteObserver written;
};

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

void runDownload(FileDownloader& downloader, ProgressWindow& window, DownloadTarget& target, const std::string& url,
                 const std::string& statusText, DownloadOutcome& outcome)
{
    try {
        outcome.success = downloader.download(url, target.filePath, target.file, showProgressIn(window, statusText),
                                              std::move(target.written));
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

bool downloadWithWindow(DownloadTarget& target, const std::string& url, const std::string& statusText,
                        std::uint64_t maxFileBytes)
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
    downloader.maxFileBytes = maxFileBytes;

    DownloadOutcome outcome;
    if (!outcome.finished) return false;
    std::thread worker(runDownload, std::ref(downloader), std::ref(*window), std::ref(target), std::cref(url),
                       std::cref(statusText), std::ref(outcome));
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
bool downloadOrFalse(DownloadTarget& target, const std::string& url, const std::string& statusText,
                     std::uint64_t maxFileBytes)
{
    try {
        return downloadWithWindow(target, url, statusText, maxFileBytes);
    } catch (...) {
        return false;
    }
}

}  // namespace

bool downloadFileWithProgress(const std::string& filePath, const std::string& url, const std::string& statusText,
                              std::uint64_t maxFileBytes)
{
    DownloadTarget target{filePath, nullptr, {}};
    return downloadOrFalse(target, url, statusText, maxFileBytes);
}

bool downloadFileWithProgress(const std::string& filePath, HANDLE file, const std::string& url,
                              const std::string& statusText, std::uint64_t maxFileBytes,
                              FileDownloader::WriteObserver written)
{
    DownloadTarget target{filePath, file, std::move(written)};
    return downloadOrFalse(target, url, statusText, maxFileBytes);
}
