// Streamed signature verification of a large payload, the way Setup checks a
// package: 8192-byte chunks through hydro_sign_update, then one
// hydro_sign_final_verify. Prints the throughput; the goal is 180 MB/s.
#include "hydrogen/hydrogen.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::size_t payloadBytes = std::size_t(256) << 20;
constexpr std::size_t chunkBytes = 8192;
constexpr int runs = 3;
constexpr char context[hydro_sign_CONTEXTBYTES + 1] = "BDGXIIJA";

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Returns hydro_sign_final_verify's result; the time goes to seconds.
int verifyStreamed(const std::vector<std::uint8_t> &payload, const std::uint8_t *sig, const std::uint8_t *pk,
                   double &seconds)
{
    const Clock::time_point start = Clock::now();
    hydro_sign_state state;
    hydro_sign_init(&state, context);
    for (std::size_t done = 0; done < payload.size(); done += chunkBytes)
        hydro_sign_update(&state, payload.data() + done, std::min(chunkBytes, payload.size() - done));
    const int result = hydro_sign_final_verify(&state, sig, pk);
    seconds = secondsSince(start);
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
    double fixedSeconds = 0;
    if (verifyStreamed(empty, emptySig, kp.pk, fixedSeconds) != 0) {
        std::fprintf(stderr, "the signature of the empty payload does not verify\n");
        return 1;
    }
    std::printf("verify_stream: fixed cost of one verification: %.1f us\n", fixedSeconds * 1e6);

    double best = 0;
    for (int run = 1; run <= runs; ++run) {
        double seconds = 0;
        if (verifyStreamed(payload, sig, kp.pk, seconds) != 0) {
            std::fprintf(stderr, "the signature of the payload does not verify\n");
            return 1;
        }
        const double mbPerSecond = payload.size() / seconds / 1e6;
        best = std::max(best, mbPerSecond);
        std::printf("verify_stream: run %d: %zu MiB in %zu-byte chunks in %.3f s: %.1f MB/s\n", run,
                    payload.size() >> 20, chunkBytes, seconds, mbPerSecond);
    }
    std::printf("verify_stream: best %.1f MB/s (target 180 MB/s, MB = 10^6 bytes)\n", best);
    return 0;
}
