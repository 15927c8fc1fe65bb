// How fast `mksetup serve --events` takes metric events: 10,000 posts from
// 20 clients at once, on 127.0.0.1, into a SQLite file and into a PostgreSQL
// database of a throwaway cluster. Prints posts per second and the latency
// percentiles one client sees, then counts the rows: none may be lost.
// Bounded: each client gives up at the deadline, and a post waits 10 s at most.
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "funnel/events/event_store.h"
#include "throwaway_postgres.h"

namespace {

constexpr int clients = 20;
constexpr int postsPerClient = 500;
constexpr auto deadline = std::chrono::seconds(120);

using Clock = std::chrono::steady_clock;

// `mksetup serve --events STORE` on a free port of 127.0.0.1; stopped with
// SIGTERM (its clean stop writes what is queued) when destroyed.
class Collector {
public:
    Collector(const std::string& store, const std::filesystem::path& folder)
    {
        int output[2];
        if (pipe(output) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(output[1], STDOUT_FILENO);
            close(output[0]);
            close(output[1]);
            execl(MKSETUP_PATH, MKSETUP_PATH, "serve", "--events", store.c_str(), folder.c_str(), nullptr);
            _exit(127);
        }
        close(output[1]);
        output_ = fdopen(output[0], "r");
        char line[64] = {};
        if (output_ && std::fgets(line, sizeof line, output_)) port_ = std::atoi(line);
    }

    ~Collector() { stop(); }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    int port() const { return port_; }

    // The collector's own summary line at its stop.
    std::string stop()
    {
        std::string summary;
        if (pid_ <= 0) return summary;
        kill(pid_, SIGTERM);
        char line[512] = {};
        if (output_ && std::fgets(line, sizeof line, output_)) summary = line;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (output_) std::fclose(output_);
        output_ = nullptr;
        return summary;
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    int port_ = 0;
};

struct ClientResult {
    std::vector<double> latenciesMs;
    int failed = 0;
    std::string firstFailure;
};

void postEvents(int port, int client, Clock::time_point giveUpAt, ClientResult& result)
{
    httplib::Client connection("127.0.0.1", port);
    connection.set_keep_alive(true);
    // The library writes a request's headers and body apart; without this
    // every post would wait 40 ms for the collector's delayed acknowledgement,
    // which measures the client, not the collector.
    connection.set_tcp_nodelay(true);
    connection.set_connection_timeout(std::chrono::seconds(10));
    connection.set_read_timeout(std::chrono::seconds(10));
    connection.set_default_headers({{"User-Agent", "Setup/1.1 (Windows 10 Build 22631; x64; en-US)"}});
    result.latenciesMs.reserve(postsPerClient);
    for (int i = 0; i < postsPerClient; ++i) {
        if (Clock::now() > giveUpAt) {
            result.failed += postsPerClient - i;
            return;
        }
        // Every client a machine of its own, sending the steps of runs.
        const std::string body = "{\"event\":" + std::to_string(i % 10) + ",\"prod\":\"Vexo\",\"uuid\":\"anon-bench-" +
                                 std::to_string(client) + "\"}";
        const auto start = Clock::now();
        const auto answer = connection.Post("/installers/metrics", body, "application/json");
        const auto end = Clock::now();
        if (!answer || answer->status != 200) {
            if (result.failed++ == 0) {
                result.firstFailure = answer ? "answered " + std::to_string(answer->status) : httplib::to_string(answer.error());
            }
            continue;
        }
        result.latenciesMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
}

long long storedRows(const std::string& store)
{
    long long rows = 0;
    try {
        openEventStore(store, StoreUse::read)->readEvents(
            std::numeric_limits<std::int64_t>::min(), std::nullopt, [&rows](const StoredEvent&) { ++rows; });
    } catch (const StoreError& error) {
        std::printf("  cannot count the rows: %s\n", error.what());
        return -1;
    }
    return rows;
}

double percentile(const std::vector<double>& sorted, double fraction)
{
    if (sorted.empty()) return 0;
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}

// One run against STORE; false when a post failed or an event is missing.
bool measure(const char* name, const std::string& store, const std::filesystem::path& folder)
{
    Collector collector(store, folder);
    if (collector.port() == 0) {
        std::printf("%-10s the collector did not start\n", name);
        return false;
    }
    std::vector<ClientResult> results(clients);
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back(postEvents, collector.port(), client, start + deadline, std::ref(results[client]));
    }
    for (std::thread& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::string summary = collector.stop();
    if (!summary.empty() && summary.back() == '\n') summary.pop_back();

    std::vector<double> latencies;
    int failed = 0;
    std::string failure;
    for (const ClientResult& result : results) {
        latencies.insert(latencies.end(), result.latenciesMs.begin(), result.latenciesMs.end());
        failed += result.failed;
        if (failure.empty()) failure = result.firstFailure;
    }
    std::sort(latencies.begin(), latencies.end());
    const long long rows = storedRows(store);
    const long long sent = static_cast<long long>(clients) * postsPerClient;
    std::printf("%-10s %lld posts from %d clients in %.2f s: %.0f posts/s; latency p50 %.2f ms, p99 %.2f ms, "
                "max %.2f ms; %d failed; %lld rows stored, %lld lost\n",
                name, sent, clients, seconds, static_cast<double>(latencies.size()) / seconds,
                percentile(latencies, 0.5), percentile(latencies, 0.99), latencies.empty() ? 0 : latencies.back(),
                failed, rows, sent - rows);
    if (failed > 0) std::printf("%-10s first failed post: %s\n", name, failure.c_str());
    std::printf("%-10s collector: %s\n", name, summary.c_str());
    return failed == 0 && rows == sent;
}

}  // namespace

int main()
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bench-event-collector-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "installers");
    bool good = measure("SQLite", (folder / "events.sqlite").string(), folder / "installers");

    ThrowawayPostgres cluster(THROWAWAY_POSTGRES);
    if (cluster.started()) {
        good = measure("PostgreSQL", cluster.uri(), folder / "installers") && good;
    } else if (cluster.cannotStartHere()) {
        std::printf("PostgreSQL skipped: %s\n", cluster.whyNot().c_str());
    } else {
        std::printf("PostgreSQL did not start: %s\n", cluster.whyNot().c_str());
        good = false;
    }
    std::filesystem::remove_all(folder);
    return good ? 0 : 1;
}
