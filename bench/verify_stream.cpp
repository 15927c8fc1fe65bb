// Streamed signature verification of a large payload, the way Setup checks a
// package: 8192-byte chunks through hydro_sign_update, then one
// hydro_sign_final_verify. Prints the throughput; the goal is 180 MB/s.
#include "hydrogen/hydrogen.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr std::size_t payloadBytes = std::size_t(256) << 20;
constexpr std::size_t chunkBytes = 8192;
constexpr int runs = 3;
constexpr char context[hydro_sign_CONTEXTBYTES + 1] = "BDGXIIJA";

using Clock = std::chrono::steady_clock;

// Wall-clock time is the figure that counts; processor time is printed
// beside it because the machines this runs on are often shared with other
// builds, which stretch the wall-clock time but not the processor time.
struct Timing {
    double seconds = 0;
    double cpuSeconds = 0;
};

// Returns hydro_sign_final_verify's result.
int verifyStreamed(const std::vector<std::uint8_t> &payload, const std::uint8_t *sig, const std::uint8_t *pk,
                   Timing &timing)
{
    const Clock::time_point start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    hydro_sign_state state;
    hydro_sign_init(&state, context);
    for (std::size_t done = 0; done < payload.size(); done += chunkBytes)
        hydro_sign_update(&state, payload.data() + done, std::min(chunkBytes, payload.size() - done));
    const int result = hydro_sign_final_verify(&state, sig, pk);
    timing.cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    timing.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

} // namespace

int main()
{
    if (hydro_init() != 0) {
        std::fprintf(stderr, "hydro_init failed\n");
        return 1;
    }
    std::vector<std::uint8_t> payload(payloadBytes);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 131 + 7);

    hydro_sign_keypair kp;
    hydro_sign_keygen(&kp);
    std::uint8_t sig[hydro_sign_BYTES];
    hydro_sign_create(sig, payload.data(), payload.size(), context, kp.sk);

    // The fixed part of every check: two ladders and three short hashes.
    const std::vector<std::uint8_t> empty;
    std::uint8_t emptySig[hydro_sign_BYTES];
    hydro_sign_create(emptySig, empty.data(), 0, context, kp.sk);
    Timing fixed;
    if (verifyStreamed(empty, emptySig, kp.pk, fixed) != 0) {
        std::fprintf(stderr, "the signature of the empty payload does not verify\n");
        return 1;
    }
    std::printf("verify_stream: fixed cost of one verification: %.1f us\n", fixed.seconds * 1e6);

    double best = 0;
    for (int run = 1; run <= runs; ++run) {
        Timing timing;
        if (verifyStreamed(payload, sig, kp.pk, timing) != 0) {
            std::fprintf(stderr, "the signature of the payload does not verify\n");
            return 1;
        }
        const double mbPerSecond = payload.size() / timing.seconds / 1e6;
        best = std::max(best, mbPerSecond);
        std::printf("verify_stream: run %d: %zu MiB in %zu-byte chunks in %.3f s: %.1f MB/s "
                    "(%.1f MB per processor second)\n",
                    run, payload.size() >> 20, chunkBytes, timing.seconds, mbPerSecond,
                    payload.size() / timing.cpuSeconds / 1e6);
    }
    std::printf("verify_stream: best %.1f MB/s (target 180 MB/s, MB = 10^6 bytes)\n", best);
    return 0;
}
