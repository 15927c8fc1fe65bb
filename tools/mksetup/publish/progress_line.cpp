/*
 * Keeps one status line on standard error current from a background thread, which calls draw every
 * 250 ms under the mutex until stopping_ is set. stop sets that flag under the same lock, wakes
 * and joins the thread, then draws the final text if asked and ends the line.
 */
#include "publish/progress_line.h"

#include <cstdio>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds redrawInterval{250};

bool standardErrorIsTerminal() { return isatty(fileno(stderr)) != 0; }

}  // namespace

ProgressLine::ProgressLine(bool enabled, Text text) : text_(std::move(text))
{
    if (enabled && standardErrorIsTerminal()) thread_ = std::thread([this] { run(); });
}

ProgressLine::~ProgressLine() { stop(false); }

void ProgressLine::finish() { stop(true); }

void ProgressLine::stop(bool drawLast)
{
    // With no thread nothing was ever drawn, so no newline is written either.
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (drawLast) draw();
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void ProgressLine::run()
{
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, redrawInterval, [this] { return stopping_; })) draw();
}

// Back to the line's start and over the old text; spaces rub out what a
// longer earlier text left (no terminal escapes: consoles differ).
void ProgressLine::draw()
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::string text = text_(seconds);
    // If the last text was 40 bytes and this one is 35, five spaces follow it.
    const std::size_t padding = drawnWidth_ > text.size() ? drawnWidth_ - text.size() : 0;
    std::fprintf(stderr, "\r%s%*s", text.c_str(), static_cast<int>(padding), "");
    std::fflush(stderr);
    drawnWidth_ = text.size();
}
