// Extraction throughput and peak memory of a package of about 150 MB of this
// machine's files (libraries, programs, documentation, headers: large and
// small, binary and text), extracted by `mksetup unpack` exactly as Setup
// does, against `xz --format=lzma -d` decoding the same entry streams into
// files. Targets: extraction time at most 1.15 x the xz time; peak resident
// memory at most (processors + 1) x (largest entry, compressed + decoded)
// + 48 MiB.
//
// Environment: MKSETUP (default: the mksetup beside this tree's bench
// folder), BENCH_CORPUS_MB (default 150). The package is kept beside this
// program and reused, since packing takes minutes.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle_reader.h"
#include "bundle/entry_decoding.h"
#include "bundle/file_bytes.h"
#include "corpus.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
// Every figure labelled MB here is in units of 1,048,576 bytes.
constexpr double megabyte = 1024.0 * 1024.0;
// Each tool runs this many times, and best keeps the best of them.
constexpr int runs = 2;

// Wall-clock time counts; processor time is printed beside it because the
// machines this runs on are often shared with other builds.
struct Run {
    double seconds = 0;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
};

// Forks, sends the child's standard output to /dev/null (standard error stays), and starts the
// program through execvp, which searches PATH so that a bare "xz" works. A child whose exec fails
// exits with 127. wait4 returns the rusage of that one child. The wall time includes the fork and
// exec.
Run runChild(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) throw std::runtime_error("cannot run " + arguments[0]);
    // The message names the program and its first argument, such as "mksetup unpack failed".
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments[0] + " " + arguments[1] + " failed");
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The seconds and microseconds of user and system time are added separately: 1 s + 400,000 µs
    // user and 0 s + 100,000 µs system gives 1.5 s.
    run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives the MiB of peakMegabytes.
    run.peakMegabytes = usage.ru_maxrss / 1024.0;
    return run;
}

// Takes the lowest wall and processor times but the highest peak memory, so the memory target is
// judged by the worst run. Each value may come from a different run. `all` must not be empty.
Run best(const std::vector<Run>& all)
{
    Run result = all.front();
    for (const Run& run : all) {
        result.seconds = std::min(result.seconds, run.seconds);
        result.cpuSeconds = std::min(result.cpuSeconds, run.cpuSeconds);
        result.peakMegabytes = std::max(result.peakMegabytes, run.peakMegabytes);
    }
    return result;
}

struct Contents {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
    std::uintmax_t largest = 0;
    // This is the largest decoded size plus compressed size of any single entry, the per-entry
    // amount the memory budget multiplies.
    std::uintmax_t largestEntry = 0;  // compressed and decoded together
};

// Writes every file entry's data as an .lzma file for xz, and sums the
// declared sizes.
Contents writeLzmaFiles(const fs::path& package, const fs::path& folder)
{
    // The whole package is read into memory, and its last 64 bytes are cut off before parsing.
    // main subtracts the same 64 from the bundle size.
    std::vector<std::uint8_t> payload = readFileBytes(package);
    payload.resize(payload.size() - 64);
    Contents contents;
    fs::create_directories(folder);
    BundleHandlers handlers;
    handlers.entry = [&](std::size_t i, EntryFields&& fields) {
        const BundleEntry entry = readBundleEntry(std::move(fields), i);
        // Only file entries that carry data count; other entries are skipped.
        if (entry.kind != EntryKind::file || !entry.data) return;
        const std::vector<std::uint8_t>& data = *entry.data;
        std::uint64_t size = 0;
        // The decoded size is the 8 bytes after the entryPropertiesSize leading bytes, read
        // little-endian: bytes 00 00 10 00 00 00 00 00 give 1,048,576.
        for (int b = 7; b >= 0; --b) size = size << 8 | data[entryPropertiesSize + b];
        ++contents.files;
        contents.bytes += size;
        contents.largest = std::max<std::uintmax_t>(contents.largest, size);
        contents.largestEntry = std::max<std::uintmax_t>(contents.largestEntry, size + data.size());
        // Each entry's data is written unchanged, named by its index, so xz decodes exactly the
        // streams mksetup decodes.
        writeFileBytes(folder / (std::to_string(i) + ".lzma"), data);
    };
    readBundle(memorySource(payload), handlers);
    return contents;
}

// Sums the sizes of the regular files under the folder. main compares this with the declared sizes
// as its completeness check.
std::uintmax_t treeBytes(const fs::path& folder)
{
    std::uintmax_t total = 0;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file()) total += item.file_size();
    return total;
}

}  // namespace

int main(int, char** argv)
{
    const fs::path benchFolder = fs::absolute(argv[0]).parent_path();
    // By default the mksetup used is the one in the parent of the folder holding this program.
    const std::string mksetup = std::getenv("MKSETUP") ? std::getenv("MKSETUP") : (benchFolder.parent_path() / "mksetup").string();
    const int corpusMegabytes = std::getenv("BENCH_CORPUS_MB") ? std::atoi(std::getenv("BENCH_CORPUS_MB")) : 150;
    // The corpus size is part of the file name, so packages of different sizes are kept apart and
    // each is reused.
    const fs::path package = benchFolder / ("extract-corpus-" + std::to_string(corpusMegabytes) + "MB.pak");
    const fs::path scratch = fs::temp_directory_path() / ("setup-bench-extract-" + std::to_string(getpid()));
    fs::create_directories(scratch);

    try {
        if (!fs::exists(package)) {
            // Files of 64 MiB or more are left out. A key is made, the corpus is packed with it,
            // and the corpus is deleted afterwards; only the package is kept.
            const std::uintmax_t gathered =
                gatherCorpus(scratch / "corpus", std::uintmax_t(corpusMegabytes) << 20, 64u << 20).bytes;
            runChild({mksetup, "keygen", (scratch / "bench").string()});
            std::printf("packing %.1f MB of this machine's files...\n", gathered / megabyte);
            const Run pack = runChild({mksetup, "pack", "--key", (scratch / "bench.key").string(),
                                       (scratch / "corpus").string(), package.string()});
            std::printf("packed in %.1f s (%.1f s processor)\n", pack.seconds, pack.cpuSeconds);
            fs::remove_all(scratch / "corpus");
        } else {
            std::printf("reusing %s\n", package.c_str());
        }
        const double bundleMegabytes = (fs::file_size(package) - 64) / megabyte;
        const Contents contents = writeLzmaFiles(package, scratch / "xz");
        const double contentMegabytes = contents.bytes / megabyte;
        std::printf("corpus: %zu files, %.1f MB, largest %.1f MB; bundle %.1f MB\n", contents.files, contentMegabytes,
                    contents.largest / megabyte, bundleMegabytes);

        // With -k the .lzma inputs are kept and with -f earlier outputs are overwritten, so the
        // second run can decode again. All files go to one xz process.
        std::vector<std::string> xz = {"xz", "--format=lzma", "-d", "-k", "-f"};
        for (const auto& item : fs::directory_iterator(scratch / "xz")) xz.push_back(item.path().string());
        std::vector<Run> extractions, decodes;
        for (int i = 0; i < runs; ++i) {
            // Each unpack starts from an empty destination. xz writes beside its inputs in
            // scratch/xz instead.
            fs::remove_all(scratch / "out");
            extractions.push_back(runChild({mksetup, "unpack", package.string(), (scratch / "out").string()}));
            decodes.push_back(runChild(xz));
        }
        // Only the tree from the last run is checked.
        if (treeBytes(scratch / "out") != contents.bytes) throw std::runtime_error("the extracted tree is incomplete");
        const Run extraction = best(extractions);
        const Run decode = best(decodes);

        std::printf("extractBundle (mksetup unpack): %.2f s, %.1f MB/s (%.2f s processor)\n", extraction.seconds,
                    contentMegabytes / extraction.seconds, extraction.cpuSeconds);
        std::printf("xz --format=lzma -d:            %.2f s, %.1f MB/s (%.2f s processor)\n", decode.seconds,
                    contentMegabytes / decode.seconds, decode.cpuSeconds);
        // The ratio uses the best wall times: 11.5 s against 10.0 s gives 1.150, which is met.
        const double ratio = extraction.seconds / decode.seconds;
        std::printf("time ratio: %.3f (target <= 1.15: %s); processor time ratio %.3f\n", ratio,
                    ratio <= 1.15 ? "met" : "MISSED", extraction.cpuSeconds / decode.cpuSeconds);
        // hardware_concurrency may return 0, so at least one processor is assumed.
        const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
        // With 8 processors and a largest entry of 20 MiB, the budget is 9 × 20 + 48 = 228 MB.
        const double budget = (processors + 1) * (contents.largestEntry / megabyte) + 48;
        std::printf("peak resident memory: %.1f MB (budget (processors + 1) x (largest entry, compressed + decoded)"
                    " + 48 MiB = %.1f MB: %s)\n",
                    extraction.peakMegabytes, budget, extraction.peakMegabytes <= budget ? "met" : "MISSED");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_extract: %s\n", error.what());
        // The scratch folder is removed on failure too; the package in the bench folder is kept.
        fs::remove_all(scratch);
        return 1;
    }
    fs::remove_all(scratch);
    return 0;
}
