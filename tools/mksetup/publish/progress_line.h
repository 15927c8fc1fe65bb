#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// One line on the terminal, redrawn a few times a second with what `text`
// says (given the seconds since the start), until it is finished or
// destroyed. Not drawn at all unless enabled (the caller's choice: --quiet)
// and standard error is a terminal: scripts and logs get no carriage returns.
class ProgressLine {
public:
    using Text = std::function<std::string(double seconds)>;

    ProgressLine(bool enabled, Text text);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Draws the final state and ends the line; the destructor alone (after a
    // failure) ends the line as it stands, so the error starts on a line of
    // its own.
    void finish();

private:
    void run();
    void draw();
    void stop(bool drawLast);

    Text text_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::size_t drawnWidth_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};
