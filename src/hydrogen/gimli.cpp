// The Gimli permutation, the only primitive under the hash. A payload costs
// one permutation per 16 bytes, so this is where verification spends its time.
#include "hydrogen/hydrogen_internal.h"

#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define SETUP_GIMLI_SSE2 1
#endif

namespace hydrogen {
namespace {

constexpr std::uint32_t roundConstant = 0x9e377900;
constexpr int roundCount = 24;

constexpr std::uint32_t rotl(std::uint32_t x, int bits)
{
    return (x << bits) | (x >> (32 - bits));
}

} // namespace

void gimliPermuteScalar(std::uint32_t s[gimliWords])
{
    for (int round = roundCount; round > 0; --round) {
        for (int column = 0; column < 4; ++column) {
            const std::uint32_t x = rotl(s[column], 24);
            const std::uint32_t y = rotl(s[4 + column], 9);
            const std::uint32_t z = s[8 + column];
            s[8 + column] = x ^ (z << 1) ^ ((y & z) << 2);
            s[4 + column] = y ^ x ^ ((x | z) << 1);
            s[column] = z ^ y ^ ((x & y) << 3);
        }
        if (round % 4 == 0) {
            std::swap(s[0], s[1]);
            std::swap(s[2], s[3]);
            s[0] ^= roundConstant ^ static_cast<std::uint32_t>(round);
        } else if (round % 4 == 2) {
            std::swap(s[0], s[2]);
            std::swap(s[1], s[3]);
        }
    }
}

void gimliAbsorbBlocksScalar(std::uint32_t s[gimliWords], const std::uint8_t *blocks,
                             std::size_t blockCount)
{
    for (std::size_t i = 0; i < blockCount; ++i, blocks += gimliRateBytes) {
        for (std::size_t w = 0; w < gimliRateBytes / 4; ++w) {
            const std::uint8_t *p = blocks + 4 * w;
            s[w] ^= std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                    std::uint32_t(p[3]) << 24;
        }
        gimliPermuteScalar(s);
    }
}

#if SETUP_GIMLI_SSE2

namespace {

// One register per row of the state: a = s[0..3], b = s[4..7], c = s[8..11],
// so the four columns are computed at once.
struct Rows {
    __m128i a;
    __m128i b;
    __m128i c;
};

template <int bits>
inline __m128i rotl(__m128i x)
{
    return _mm_or_si128(_mm_slli_epi32(x, bits), _mm_srli_epi32(x, 32 - bits));
}

inline void columnStep(Rows &r)
{
    const __m128i x = rotl<24>(r.a);
    const __m128i y = rotl<9>(r.b);
    const __m128i z = r.c;
    r.c = _mm_xor_si128(_mm_xor_si128(x, _mm_slli_epi32(z, 1)),
                        _mm_slli_epi32(_mm_and_si128(y, z), 2));
    r.b = _mm_xor_si128(_mm_xor_si128(y, x), _mm_slli_epi32(_mm_or_si128(x, z), 1));
    r.a = _mm_xor_si128(_mm_xor_si128(z, y), _mm_slli_epi32(_mm_and_si128(x, y), 3));
}

// Rounds r, r-1, r-2 and r-3 for r a multiple of 4: the small swap and the
// round constant follow the first, the big swap follows the third.
inline void fourRounds(Rows &r, int round)
{
    columnStep(r);
    r.a = _mm_shuffle_epi32(r.a, _MM_SHUFFLE(2, 3, 0, 1));
    r.a = _mm_xor_si128(r.a, _mm_cvtsi32_si128(static_cast<int>(roundConstant ^ static_cast<std::uint32_t>(round))));
    columnStep(r);
    columnStep(r);
    r.a = _mm_shuffle_epi32(r.a, _MM_SHUFFLE(1, 0, 3, 2));
    columnStep(r);
}

inline void permute(Rows &r)
{
    fourRounds(r, 24);
    fourRounds(r, 20);
    fourRounds(r, 16);
    fourRounds(r, 12);
    fourRounds(r, 8);
    fourRounds(r, 4);
}

// The state words are little-endian and x86-64 is too, so rows load as they
// lie in memory.
inline Rows loadRows(const std::uint32_t s[gimliWords])
{
    return {_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 4)),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 8))};
}

inline void storeRows(std::uint32_t s[gimliWords], const Rows &r)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(s), r.a);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(s + 4), r.b);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(s + 8), r.c);
}

} // namespace

void gimliPermute(std::uint32_t s[gimliWords])
{
    Rows rows = loadRows(s);
    permute(rows);
    storeRows(s, rows);
}

void gimliAbsorbBlocks(std::uint32_t s[gimliWords], const std::uint8_t *blocks,
                       std::size_t blockCount)
{
    // The state stays in registers from the first block to the last.
    Rows rows = loadRows(s);
    for (std::size_t i = 0; i < blockCount; ++i, blocks += gimliRateBytes) {
        rows.a = _mm_xor_si128(rows.a, _mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks)));
        permute(rows);
    }
    storeRows(s, rows);
}

#else

void gimliPermute(std::uint32_t s[gimliWords])
{
    gimliPermuteScalar(s);
}

void gimliAbsorbBlocks(std::uint32_t s[gimliWords], const std::uint8_t *blocks,
                       std::size_t blockCount)
{
    gimliAbsorbBlocksScalar(s, blocks, blockCount);
}

#endif

} // namespace hydrogen
