// What an upgrade fetches of a package when the previous version is
// installed: a corpus of real files (about 60 MB of libraries, programs,
// documentation and headers of this machine; BENCH_CORPUS_MB sets another
// size) packed as 1.0, then as 1.1 with 5 % (and 50 %) of its files changed,
// one added and one removed. Prints the bytes the plan fetches (the changed
// entries as joined ranges, the trailer, and the index itself) against the
// whole package, and the time to digest the installed files and to plan.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "bundle/bundle_writer.h"
#include "bundle/fetch_plan.h"
#include "bundle/package_index.h"
#include "corpus.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Packed {
    PackageIndex index;
    std::uint64_t indexFileBytes = 0;
};

Packed pack(const fs::path& folder, const std::string& version)
{
    const std::vector<std::uint8_t> payload = packFolder(folder, PackOptions{version, EntrySize::known});
    Packed packed;
    // The bench signs nothing: the trailer only has to be there.
    packed.index = indexPackage(memorySource(payload), payload.size() + signatureSize, Signature{});
    packed.indexFileBytes = packageIndexPayload(packed.index).size() + signatureSize;
    return packed;
}

// Version 1.1: every `every`-th file changed in its middle, one file of
// middling size removed, one added.
void makeNextVersion(const fs::path& from, const fs::path& to, const std::vector<std::string>& names, std::size_t every)
{
    fs::copy(from, to, fs::copy_options::recursive);
    for (std::size_t i = 0; i < names.size(); i += every) {
        std::vector<std::uint8_t> bytes = readFile(to / names[i]);
        if (bytes.empty()) bytes.push_back(0);
        bytes[bytes.size() / 2] ^= 0x5a;
        std::ofstream(to / names[i], std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::string> unchanged;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (i % every != 0) unchanged.push_back(names[i]);
    std::sort(unchanged.begin(), unchanged.end(),
              [&](const std::string& a, const std::string& b) { return fs::file_size(to / a) < fs::file_size(to / b); });
    fs::remove(to / unchanged[unchanged.size() / 2]);
    std::vector<std::uint8_t> added(200000);
    for (std::size_t i = 0; i < added.size(); ++i) added[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    std::ofstream(to / "added.bin", std::ios::binary).write(reinterpret_cast<const char*>(added.data()), added.size());
}

}  // namespace

int main()
{
    const int corpusMegabytes = std::getenv("BENCH_CORPUS_MB") ? std::atoi(std::getenv("BENCH_CORPUS_MB")) : 60;
    const fs::path scratch = fs::temp_directory_path() / ("bench-fetch-plan-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const std::vector<std::string> names =
        gatherCorpus(scratch / "1.0", std::uintmax_t(corpusMegabytes) << 20, 16u << 20).names;

    auto start = Clock::now();
    const Packed old = pack(scratch / "1.0", "1.0");
    std::printf("corpus: %zu files, %d MB; package 1.0: %.1f MB, index %.1f KB (packed in %.1f s)\n", names.size(),
                corpusMegabytes, old.index.packageLength / 1048576.0, old.indexFileBytes / 1024.0, secondsSince(start));

    // The installed version, digested as an upgrade would digest it.
    start = Clock::now();
    std::map<std::string, Digest> installed;
    for (const std::string& name : names) installed[name] = digestOf(readFile(scratch / "1.0" / name));
    std::printf("digesting the installed files: %.2f s\n", secondsSince(start));

    for (const std::size_t every : {std::size_t{20}, std::size_t{2}}) {
        const fs::path next = scratch / ("1.1-" + std::to_string(every));
        makeNextVersion(scratch / "1.0", next, names, every);
        const Packed packed = pack(next, "1.1");
        start = Clock::now();
        const FetchPlan plan = planFetch(packed.index, [&](const std::string& name) -> std::optional<Digest> {
            const auto found = installed.find(name);
            if (found == installed.end()) return std::nullopt;
            return found->second;
        });
        const double planSeconds = secondsSince(start);
        const std::uint64_t fetched = plan.fetchedBytes + packed.indexFileBytes;
        std::printf("%2zu %% of the files changed, one added, one removed: %zu entries fetched, %zu kept, "
                    "%zu requests; fetched %.2f MB of %.2f MB = %.1f %% (index included); planned in %.3f s\n",
                    100 / every, plan.fetched.size(), plan.kept.size(), plan.ranges.size(), fetched / 1048576.0,
                    packed.index.packageLength / 1048576.0, 100.0 * fetched / packed.index.packageLength, planSeconds);
        fs::remove_all(next);
    }
    fs::remove_all(scratch);
    return 0;
}
