// Downloads one URL into one file through FileDownloader::download, as Setup
// does (64 KiB reads, a progress callback), and prints what it took:
//   bytes=N seconds=S mib_per_second=R cpu_seconds=C
// Run under Wine by bench/download.sh, which compares it with curl.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "net/file_downloader_win.h"

namespace {

// Sums the process's kernel and user time from GetProcessTimes. A FILETIME counts 100-nanosecond
// units, so the 64-bit value joined from its two halves is divided by 1e7: 25,000,000 units gives
// 2.5 s. The creation and exit times are fetched but not used.
double processorSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& time) {
        return static_cast<double>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

}  // namespace

int main(int argc, char** argv)
{
    // A wrong argument count exits with 2, apart from the 1 of a failed download.
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_download URL FILE\n");
        return 2;
    }
    FileDownloader downloader;
    downloader.userAgent = "Setup/1.1 (benchmark)";
    downloader.timeoutMs = 30000;
    downloader.noCache = true;
    std::uint64_t received = 0;
    // Keeps the last downloadedBytes reported, which is the byte count printed in place of the
    // file's size; it returns true on every call.
    auto progress = [&received](const FileDownloader::ProgressInfo& info) {
        received = info.downloadedBytes;
        return true;
    };

    // GetProcessTimes gives totals since the process began, so the download's share is the
    // difference of two readings.
    const double cpuBefore = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    bool complete = false;
    try {
        complete = downloader.download(argv[1], argv[2], progress);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_download: %s\n", error.what());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuSeconds = processorSeconds() - cpuBefore;
    // An incomplete download prints no result line, so the comparing script gets no figures from
    // it.
    if (!complete) {
        std::fprintf(stderr, "bench_download: the download did not complete\n");
        return 1;
    }
    // The rate is bytes / seconds / 2^20: 104,857,600 bytes in 2.0 s prints 50.0.
    std::printf("bytes=%llu seconds=%.3f mib_per_second=%.1f cpu_seconds=%.3f\n",
                static_cast<unsigned long long>(received), seconds, received / seconds / (1024.0 * 1024.0), cpuSeconds);
    return 0;
}
