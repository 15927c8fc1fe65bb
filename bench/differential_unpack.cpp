// The two passes of an upgrade that fetched only what changed, with one
// thread and with one per processor (at least two): planning (the digest of
// every installed file, compared with the index) and unpacking (each kept
// file checked against its digest and written, each fetched piece checked
// and decoded). A package of many compressible files, 1 in 20 of them
// changed; the installed files are in memory, so what is measured is the
// hashing, decoding and writing, not the reading of a disk. Best of three,
// processor time beside it.
//
// Environment: BENCH_THREADS forces the thread count of the parallel runs;
// BENCH_ENTRIES (default 160) and BENCH_ENTRY_KIB (default 384) size the
// package.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bundle/bundle_writer.h"
#include "bundle/differential_unpacking.h"
#include "lib/program_text.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
constexpr int runs = 3;
constexpr int distinctEntries = 8;
constexpr unsigned changedEvery = 20;

unsigned environmentNumber(const char* name, unsigned fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? static_cast<unsigned>(std::atoi(value)) : fallback;
}

struct Timing {
    double seconds = 1e9;
    double cpuSeconds = 1e9;  // of all threads
};

Timing bestOf(const std::function<void()>& work)
{
    Timing best;
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point start = Clock::now();
        const std::clock_t cpuStart = std::clock();
        work();
        best.cpuSeconds = std::min(best.cpuSeconds, double(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        best.seconds = std::min(best.seconds, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

void printTiming(const std::string& label, const Timing& timing, double megabytes)
{
    std::printf("  %-12s %.3f s, %.1f MiB/s (%.3f s processor)\n", label.c_str(), timing.seconds,
                megabytes / timing.seconds, timing.cpuSeconds);
}

}  // namespace

int main()
{
    const unsigned entries = environmentNumber("BENCH_ENTRIES", 160);
    const unsigned entryBytes = environmentNumber("BENCH_ENTRY_KIB", 384) * 1024;
    const unsigned threads = environmentNumber("BENCH_THREADS", std::max(2u, std::thread::hardware_concurrency()));

    // A few distinct files under many names (encoding is slow); the
    // installed version differs in every twentieth file.
    std::vector<Bytes> contents;
    std::vector<Bytes> data;
    for (unsigned i = 0; i < distinctEntries; ++i) {
        contents.push_back(compressibleBytes(entryBytes, i));
        data.push_back(encodeEntryData(contents.back()));
    }
    const Bytes previous = compressibleBytes(entryBytes, 1000);
    nlohmann::json list = nlohmann::json::array();
    std::map<std::string, const Bytes*> installed;
    for (unsigned i = 0; i < entries; ++i) {
        const std::string name = "dir" + std::to_string(i % 10) + "/file" + std::to_string(i) + ".txt";
        list.push_back({{"n", name}, {"t", "f"}, {"d", nlohmann::json::binary(data[i % distinctEntries])}});
        installed[name] = i % changedEvery == 0 ? &previous : &contents[i % distinctEntries];
    }
    const Bytes payload = bundlePayload(std::move(list), "bench");
    Signature signature{};
    const std::uint64_t packageLength = payload.size() + signatureSize;
    const PackageIndex index = indexPackage(memorySource(payload), packageLength, signature);
    Bytes package = payload;
    package.insert(package.end(), signature.begin(), signature.end());

    const InstalledDigest installedDigest = [&](const std::string& name) -> std::optional<Digest> {
        return digestOf(*installed.at(name));
    };
    const InstalledFileReader installedFile = [&](const std::string& name) -> std::optional<Bytes> {
        return *installed.at(name);
    };
    const FetchPlan plan = planFetch(index, installedDigest);
    Bytes pieces;
    for (const ByteRange& range : plan.ranges)
        pieces.insert(pieces.end(), package.begin() + static_cast<std::ptrdiff_t>(range.offset),
                      package.begin() + static_cast<std::ptrdiff_t>(range.end()));
    const double megabytes = double(entries) * entryBytes / (1024.0 * 1024.0);
    std::printf("differential_unpack: %u files, %.1f MiB; %zu kept, %zu fetched (%.1f MiB of pieces); %u processors\n",
                entries, megabytes, plan.kept.size(), plan.fetched.size(), pieces.size() / (1024.0 * 1024.0),
                std::thread::hardware_concurrency());

    const fs::path destination = fs::temp_directory_path() / ("setup-bench-differential-" + std::to_string(std::rand()));
    std::map<unsigned, std::pair<Timing, Timing>> timings;
    for (const unsigned count : {1u, threads}) {
        const Timing planning = bestOf([&] { planFetch(index, installedDigest, count); });
        const Timing unpacking = bestOf([&] {
            fs::remove_all(destination);
            ExtractionOptions options;
            options.threads = count;
            unpackFromPieces(destination, index, plan, memorySource(pieces), installedFile, {}, options);
        });
        timings[count] = {planning, unpacking};
    }
    fs::remove_all(destination);

    for (const auto& [count, timing] : timings) {
        std::printf("%u thread%s:\n", count, count == 1 ? "" : "s");
        printTiming("planning", timing.first, megabytes);
        printTiming("unpacking", timing.second, megabytes);
    }
    std::printf("speed-up: planning %.2f x, unpacking %.2f x (the machine may be shared)\n",
                timings[1].first.seconds / timings[threads].first.seconds,
                timings[1].second.seconds / timings[threads].second.seconds);
    return 0;
}
