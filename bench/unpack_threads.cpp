// Unpacking a package of many compressible entries with one decoding thread
// and with one per processor (at least two): the time of each (best of three,
// processor time beside it) and the speed-up. Target: at least 1.7 x with two
// processors. Builds natively and for Windows (run under Wine by
// bench/windows_vs_native.sh).
//
// Environment: BENCH_THREADS forces the thread count of the parallel run;
// BENCH_ENTRIES (default 160) and BENCH_ENTRY_KIB (default 768) size the
// package.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bundle/bundle_writer.h"
#include "bundle/extract_bundle.h"
#include "lib/program_text.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int runs = 3;
constexpr int distinctEntries = 8;

unsigned environmentNumber(const char* name, unsigned fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? static_cast<unsigned>(std::atoi(value)) : fallback;
}

struct Timing {
    double seconds = 1e9;
    double cpuSeconds = 1e9;  // the processor time of all threads (not on Windows, where clock() is wall time)
};

void printTiming(const char* label, const Timing& timing, double megabytes)
{
    std::printf("%s %.3f s, %.1f MiB/s", label, timing.seconds, megabytes / timing.seconds);
#ifndef _WIN32
    std::printf(" (%.3f s processor)", timing.cpuSeconds);
#endif
    std::printf("\n");
}

Timing timeExtraction(const std::vector<std::uint8_t>& payload, const fs::path& destination, unsigned threads)
{
    Timing best;
    for (int run = 0; run < runs; ++run) {
        fs::remove_all(destination);
        const Clock::time_point start = Clock::now();
        const std::clock_t cpuStart = std::clock();
        extractBundle(destination, memorySource(payload), {}, ExtractionOptions{threads});
        best.cpuSeconds = std::min(best.cpuSeconds, double(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        best.seconds = std::min(best.seconds, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main()
{
    const unsigned entries = environmentNumber("BENCH_ENTRIES", 160);
    const unsigned entryBytes = environmentNumber("BENCH_ENTRY_KIB", 768) * 1024;
    const unsigned threads = environmentNumber("BENCH_THREADS", std::max(2u, std::thread::hardware_concurrency()));

    // A few distinct entries, each repeated under many names: encoding is
    // slow, and decoding is what is measured.
    std::vector<std::vector<std::uint8_t>> data;
    for (unsigned i = 0; i < distinctEntries; ++i) data.push_back(encodeEntryData(compressibleBytes(entryBytes, i)));
    nlohmann::json list = nlohmann::json::array();
    std::size_t compressed = 0;
    for (unsigned i = 0; i < entries; ++i) {
        const auto& entryData = data[i % distinctEntries];
        compressed += entryData.size();
        list.push_back({{"n", "dir" + std::to_string(i % 10) + "/file" + std::to_string(i) + ".txt"},
                        {"t", "f"},
                        {"d", nlohmann::json::binary(entryData)}});
    }
    const std::vector<std::uint8_t> payload = bundlePayload(std::move(list), "bench");
    const double megabytes = double(entries) * entryBytes / (1024.0 * 1024.0);
    std::printf("unpack_threads: %u entries, %.1f MiB of files, %.1f MiB compressed; %u processors\n", entries,
                megabytes, compressed / (1024.0 * 1024.0), std::thread::hardware_concurrency());

    const fs::path destination = fs::temp_directory_path() / ("setup-bench-threads-" + std::to_string(std::rand()));
    const Timing serial = timeExtraction(payload, destination, 1);
    const Timing parallel = timeExtraction(payload, destination, threads);
    fs::remove_all(destination);

    printTiming("1 thread: ", serial, megabytes);
    printTiming((std::to_string(threads) + " threads:").c_str(), parallel, megabytes);
    const double speedup = serial.seconds / parallel.seconds;
    std::printf("speed-up: %.2f x (target >= 1.7 with two processors: %s)\n", speedup,
                speedup >= 1.7 ? "met" : "MISSED");
    return 0;
}
