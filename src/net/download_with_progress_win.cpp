#include "net/download_with_progress_win.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "app/message_pump_win.h"
#include "app/setup_state.h"
#include "common/strings_win.h"
#include "net/file_downloader_win.h"
#include "ui/progress_window_win.h"

namespace {

constexpr auto closingLineDuration = std::chrono::seconds(2);
constexpr DWORD pumpPauseMs = 10;

// The worker's results; the calling thread reads them only after `done` is
// set and the worker has been joined.
struct DownloadOutcome {
    bool success = false;
    std::string errorMessage;
    std::atomic<bool> done{false};
};

void runDownload(FileDownloader& downloader, ProgressWindow& window, const std::string& filePath,
                 const std::string& url, const std::string& statusText, DownloadOutcome& outcome)
{
    // Never stops the download: the window only shows how far it got.
    auto showProgress = [&window, statusText](const FileDownloader::ProgressInfo& info) {
        window.setText(toWide(progressStatusLine(statusText, info)));
        if (info.percent >= 0) window.setProgress(info.percent);
        return true;
    };
    try {
        outcome.success = downloader.download(url, filePath, showProgress);
    } catch (const std::exception& error) {
        outcome.errorMessage = error.what();
        outcome.success = false;
    }
    outcome.done.store(true);
}

std::wstring closingLine(const DownloadOutcome& outcome)
{
    if (outcome.success) return L"Verifying download...";
    if (!outcome.errorMessage.empty()) return toWide(outcome.errorMessage);
    return L"Download failed!";
}

bool downloadWithWindow(const std::string& filePath, const std::string& url, const std::string& statusText,
                        std::uint64_t maxFileBytes)
{
    std::optional<ProgressWindow> window;
    window.emplace(L"Setup", true);
    ShowWindow(window->hwnd(), setupState.verySilent ? SW_HIDE : SW_SHOW);
    UpdateWindow(window->hwnd());
    window->setText(toWide(statusText));

    FileDownloader downloader;
    downloader.userAgent = setupState.userAgent;
    downloader.timeoutMs = 30000;
    downloader.noCache = true;
    downloader.maxFileBytes = maxFileBytes;

    DownloadOutcome outcome;
    std::thread worker(runDownload, std::ref(downloader), std::ref(*window), std::cref(filePath), std::cref(url),
                       std::cref(statusText), std::ref(outcome));
    // The worker's window updates are sent messages: they wait for this
    // thread to take them, so it keeps pumping until the worker is done.
    while (!outcome.done.load()) {
        pumpPendingMessages();
        Sleep(pumpPauseMs);
    }
    worker.join();

    window->setText(closingLine(outcome));
    const auto closingShown = std::chrono::steady_clock::now();
    do {
        pumpPendingMessages();
        Sleep(pumpPauseMs);
    } while (std::chrono::steady_clock::now() - closingShown < closingLineDuration);
    window.reset();

    return outcome.errorMessage.empty() && outcome.success;
}

}  // namespace

bool downloadFileWithProgress(const std::string& filePath, const std::string& url, const std::string& statusText,
                              std::uint64_t maxFileBytes)
{
    // No window, no thread, or a failed join: the download did not happen.
    try {
        return downloadWithWindow(filePath, url, statusText, maxFileBytes);
    } catch (...) {
        return false;
    }
}
