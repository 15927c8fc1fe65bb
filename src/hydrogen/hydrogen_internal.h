// The building blocks behind hydrogen.h, declared here so that the tests can
// check each of them against known answers on its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hydrogen {

constexpr std::size_t gimliWords = 12;
constexpr std::size_t gimliRateBytes = 16;

// The 24-round Gimli permutation of twelve little-endian 32-bit words.
// gimliPermute is the fastest variant this build has (SSE2 on x86-64);
// gimliPermuteScalar is the portable one, kept callable everywhere so that
// both are tested on every machine. The same holds for the absorbers below.
void gimliPermute(std::uint32_t state[gimliWords]);
void gimliPermuteScalar(std::uint32_t state[gimliWords]);

// For each 16-byte block in turn: XOR it into state bytes 0 to 15, then
// permute. The sponge's path for whole blocks, which is where a large
// payload spends its time.
void gimliAbsorbBlocks(std::uint32_t state[gimliWords], const std::uint8_t *blocks,
                       std::size_t blockCount);
void gimliAbsorbBlocksScalar(std::uint32_t state[gimliWords], const std::uint8_t *blocks,
                             std::size_t blockCount);

constexpr std::size_t curveBytes = 32;

// x-coordinate of [k]u on Curve25519, with all 256 bits of k used as they are
// (no clamping) and u read as a 256-bit integer mod 2^255-19. The result is
// canonical; it is 0 when [k]u is the point at infinity.
void scalarmult(std::uint8_t out[curveBytes], const std::uint8_t k[curveBytes],
                const std::uint8_t u[curveBytes]);

// The canonical encoding of a 32-byte string read as a 256-bit integer mod
// 2^255-19: the way every x-coordinate enters and leaves the curve code.
void reduceFieldBytes(std::uint8_t out[curveBytes], const std::uint8_t in[curveBytes]);

// The base point, u = 9.
extern const std::uint8_t basePoint[curveBytes];

// True when x(nonce) is the x-coordinate of [s]B + [c]pk or of [s]B - [c]pk,
// checked projectively, without an inversion. False as well when the check
// degenerates (a zero coordinate), so an all-zero signature never passes.
bool nonceMatches(const std::uint8_t nonce[curveBytes], const std::uint8_t s[curveBytes],
                  const std::uint8_t c[curveBytes], const std::uint8_t pk[curveBytes]);

// s = (r + c * a) mod L, L being the order of the base point; r, c and a are
// any 256-bit little-endian integers. Runs in time independent of the values.
void scalarMulAddModL(std::uint8_t s[curveBytes], const std::uint8_t r[curveBytes],
                      const std::uint8_t c[curveBytes], const std::uint8_t a[curveBytes]);

// Clears memory that held secrets with stores the compiler may not drop, as it
// may drop a memset of a buffer that is never read again.
inline void wipe(void *data, std::size_t size)
{
    volatile std::uint8_t *bytes = static_cast<volatile std::uint8_t *>(data);
    while (size-- > 0)
        *bytes++ = 0;
}

} // namespace hydrogen
