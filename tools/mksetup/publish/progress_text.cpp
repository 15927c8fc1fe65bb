/*
 * Formats the figures of pack and unpack into one progress line. Speed and time left appear only
 * after half a second with some bytes done, from the average rate since the start. The unpack line
 * turns a fraction into a share of the package's bytes and fits a message into the width that
 * remains.
 */
#include "publish/progress_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Below this the speed is mostly the start-up, not the work.
constexpr double secondsBeforeEstimates = 0.5;

std::string formatted(const char* format, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// ", 35.1 MiB/s, 1:23 left", or nothing while there is no speed to tell.
std::string speedAndTimeLeft(std::uint64_t done, std::uint64_t total, double seconds)
{
    // The done == 0 test also keeps the speed from being zero. With 10 MiB done after 2 seconds of
    // 20 MiB, the speed is 5 MiB/s and the rest takes 2 seconds: ", 5.0 MiB/s, 0:02 left".
    if (seconds < secondsBeforeEstimates || done == 0) return {};
    const double speed = static_cast<double>(done) / seconds;
    const double left = static_cast<double>(total > done ? total - done : 0) / speed;
    return ", " + byteCountText(static_cast<std::uint64_t>(speed)) + "/s, " + durationText(left) + " left";
}

// Cut at a UTF-8 character boundary: never in the middle of a character.
std::string cutToBytes(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::string byteCountText(std::uint64_t bytes)
{
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // 1536 bytes give 1.5, already below 1024, so "1.5 KiB"; past TiB the value just grows, as
    // there is no larger unit.
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    return formatted("%.1f ", value) + units[unit];
}

std::string durationText(double seconds)
{
    // Negative input counts as zero; 83.4 rounds to 83, giving "1:23", and 3723 gives "1:02:03".
    const auto total = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    const long long hours = total / 3600;
    const long long minutes = total / 60 % 60;
    const long long rest = total % 60;
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, rest);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, rest);
    return text;
}

std::string packProgressText(const PackFigures& figures)
{
    return std::to_string(figures.filesDone) + "/" + std::to_string(figures.filesTotal) + " files, " +
           byteCountText(figures.bytesDone) + " of " + byteCountText(figures.bytesTotal) +
           speedAndTimeLeft(figures.bytesDone, figures.bytesTotal, figures.seconds);
}

std::string unpackProgressText(float fraction, std::uint64_t packageBytes, double seconds, const std::string& message,
                               std::size_t maxWidth)
{
    // A fraction of 1.2 reports the whole package and -0.1 reports nothing done.
    const double share = std::clamp(static_cast<double>(fraction), 0.0, 1.0);
    const auto done = static_cast<std::uint64_t>(share * static_cast<double>(packageBytes));
    std::string text = std::to_string(static_cast<int>(share * 100)) + "%, " + byteCountText(done) + " of " +
                       byteCountText(packageBytes) + speedAndTimeLeft(done, packageBytes, seconds);
    // The 2 is the ", " that joins the message; when no room is left after it, the message is
    // dropped instead of being cut to nothing.
    if (message.empty() || text.size() + 2 >= maxWidth) return text;
    return text + ", " + cutToBytes(message, maxWidth - text.size() - 2);
}
