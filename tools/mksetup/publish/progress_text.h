#pragma once

// The text of the progress line that pack and unpack keep on the terminal.
#include <cstddef>
#include <cstdint>
#include <string>

// 512 bytes, 12.3 KiB, 1.5 MiB, 4.0 GiB.
std::string byteCountText(std::uint64_t bytes);
// 0:05, 12:34, 1:02:03.
std::string durationText(double seconds);

struct PackFigures {
    std::size_t filesDone = 0;
    std::size_t filesTotal = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
    double seconds = 0;  // since the start
};

// "12/345 files, 1.2 GiB of 4.0 GiB, 35.1 MiB/s, 1:23 left"; the speed and
// the time left once there is something to tell them from.
std::string packProgressText(const PackFigures& figures);

// "37%, 120.0 MiB of 1.2 GiB, 25.0 MiB/s, 0:40 left, Extracting: bin/a.exe",
// the bytes being the package's share that the fraction stands for; the
// message cut (at a character boundary) so the line fits maxWidth bytes.
std::string unpackProgressText(float fraction, std::uint64_t packageBytes, double seconds, const std::string& message,
                               std::size_t maxWidth = 79);
