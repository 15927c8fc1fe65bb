// Arithmetic mod L, the order of the base point, for the s half of a
// signature. It handles the secret scalar, so it never branches on values.
#include "hydrogen/hydrogen_internal.h"

namespace hydrogen {
namespace {

using u128 = unsigned __int128;

// L = 2^252 + 27742317777372353535851937790883648493, little-endian words.
constexpr std::uint64_t groupOrder[4] = {0x5812631a5cf5d3edULL, 0x14def9dea2f79cd6ULL, 0,
                                         0x1000000000000000ULL};

void loadWords(std::uint64_t out[4], const std::uint8_t in[curveBytes])
{
    for (int w = 0; w < 4; ++w) {
        out[w] = 0;
        for (int i = 7; i >= 0; --i)
            out[w] = (out[w] << 8) | in[8 * w + i];
    }
}

void storeWords(std::uint8_t out[curveBytes], const std::uint64_t in[4])
{
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 8; ++i)
            out[8 * w + i] = static_cast<std::uint8_t>(in[w] >> (8 * i));
}

// x * y + z as a 512-bit number; it cannot overflow, since
// (2^256 - 1)^2 + 2^256 - 1 < 2^512.
void mulAdd(std::uint64_t out[8], const std::uint64_t x[4], const std::uint64_t y[4], const std::uint64_t z[4])
{
    for (int i = 0; i < 8; ++i)
        out[i] = i < 4 ? z[i] : 0;
    for (int i = 0; i < 4; ++i) {
        u128 carry = 0;
        for (int j = 0; j < 4; ++j) {
            const u128 t = u128(x[i]) * y[j] + out[i + j] + carry;
            out[i + j] = static_cast<std::uint64_t>(t);
            carry = t >> 64;
        }
        for (int k = i + 4; k < 8; ++k) {
            const u128 t = u128(out[k]) + carry;
            out[k] = static_cast<std::uint64_t>(t);
            carry = t >> 64;
        }
    }
}

// Bit by bit from the top, doubling a remainder that stays below L and
// subtracting L whenever it fits: slow next to Barrett reduction, but short,
// obviously right and constant-time, and signing needs it once.
void reduceModL(std::uint64_t out[4], const std::uint64_t in[8])
{
    std::uint64_t acc[4] = {0, 0, 0, 0};
    for (int bit = 511; bit >= 0; --bit) {
        for (int w = 3; w > 0; --w)
            acc[w] = (acc[w] << 1) | (acc[w - 1] >> 63);
        acc[0] = (acc[0] << 1) | ((in[bit / 64] >> (bit % 64)) & 1);

        std::uint64_t diff[4];
        std::uint64_t borrow = 0;
        for (int w = 0; w < 4; ++w) {
            const u128 d = u128(acc[w]) - groupOrder[w] - borrow;
            diff[w] = static_cast<std::uint64_t>(d);
            borrow = static_cast<std::uint64_t>(d >> 64) & 1;
        }
        const std::uint64_t keepDiff = borrow - 1; // all ones when acc >= L
        for (int w = 0; w < 4; ++w)
            acc[w] = (diff[w] & keepDiff) | (acc[w] & ~keepDiff);
    }
    for (int w = 0; w < 4; ++w)
        out[w] = acc[w];
}

} // namespace

void scalarMulAddModL(std::uint8_t s[curveBytes], const std::uint8_t r[curveBytes],
                      const std::uint8_t c[curveBytes], const std::uint8_t a[curveBytes])
{
    std::uint64_t rw[4], cw[4], aw[4], wide[8], result[4];
    loadWords(rw, r);
    loadWords(cw, c);
    loadWords(aw, a);
    mulAdd(wide, cw, aw, rw);
    reduceModL(result, wide);
    storeWords(s, result);
    wipe(rw, sizeof rw);
    wipe(aw, sizeof aw);
    wipe(wide, sizeof wide);
    wipe(result, sizeof result);
}

} // namespace hydrogen
