// Arithmetic mod p = 2^255 - 19 and the x-only Montgomery ladder on
// Curve25519 (A = 486662), used unclamped: every one of the 256 scalar bits
// counts, and 32-byte inputs are 256-bit integers taken mod p.
#include "hydrogen/hydrogen_internal.h"

#include <cstring>

namespace hydrogen {

const std::uint8_t basePoint[curveBytes] = {9};

namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t mask51 = (std::uint64_t(1) << 51) - 1;

// A field element as five 51-bit limbs, value = sum limb[i] * 2^(51 i).
// Limbs may exceed 51 bits between operations: mul and mulSmall return limbs
// below 2^52, add of two such stays below 2^53, sub accepts a subtrahend
// below 2^53 and returns limbs below 2^54, and mul accepts limbs below 2^55.
struct Fe {
    std::uint64_t limb[5];
};

std::uint64_t load64(const std::uint8_t *p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void store64(std::uint8_t *p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i, v >>= 8)
        p[i] = static_cast<std::uint8_t>(v);
}

Fe feFromBytes(const std::uint8_t in[curveBytes])
{
    const std::uint64_t w0 = load64(in), w1 = load64(in + 8), w2 = load64(in + 16), w3 = load64(in + 24);
    // Bit 255 is part of the value: 2^255 is 19 mod p.
    return {{(w0 & mask51) + 19 * (w3 >> 63), ((w0 >> 51) | (w1 << 13)) & mask51,
             ((w1 >> 38) | (w2 << 26)) & mask51, ((w2 >> 25) | (w3 << 39)) & mask51, (w3 >> 12) & mask51}};
}

Fe feFromSmall(std::uint64_t value)
{
    return {{value, 0, 0, 0, 0}};
}

void carry(Fe &h)
{
    for (int i = 0; i < 4; ++i) {
        h.limb[i + 1] += h.limb[i] >> 51;
        h.limb[i] &= mask51;
    }
    h.limb[0] += 19 * (h.limb[4] >> 51);
    h.limb[4] &= mask51;
}

// The unique representative below p, little-endian.
void feToBytes(std::uint8_t out[curveBytes], Fe h)
{
    carry(h);
    carry(h);
    // Now h < 2^255 + 19 < 2p, so h mod p is h - q p with q = (h + 19) >> 255.
    std::uint64_t q = (h.limb[0] + 19) >> 51;
    for (int i = 1; i < 5; ++i)
        q = (h.limb[i] + q) >> 51;
    h.limb[0] += 19 * q;
    for (int i = 0; i < 4; ++i) {
        h.limb[i + 1] += h.limb[i] >> 51;
        h.limb[i] &= mask51;
    }
    h.limb[4] &= mask51; // drops the q * 2^255
    store64(out, h.limb[0] | (h.limb[1] << 51));
    store64(out + 8, (h.limb[1] >> 13) | (h.limb[2] << 38));
    store64(out + 16, (h.limb[2] >> 26) | (h.limb[3] << 25));
    store64(out + 24, (h.limb[3] >> 39) | (h.limb[4] << 12));
}

Fe feAdd(const Fe &a, const Fe &b)
{
    Fe r;
    for (int i = 0; i < 5; ++i)
        r.limb[i] = a.limb[i] + b.limb[i];
    return r;
}

Fe feSub(const Fe &a, const Fe &b)
{
    // Adding 4p keeps every limb non-negative for a subtrahend below 2^53.
    constexpr std::uint64_t fourP0 = 4 * ((std::uint64_t(1) << 51) - 19);
    constexpr std::uint64_t fourPi = 4 * mask51;
    Fe r;
    r.limb[0] = a.limb[0] + fourP0 - b.limb[0];
    for (int i = 1; i < 5; ++i)
        r.limb[i] = a.limb[i] + fourPi - b.limb[i];
    return r;
}

// Carries 128-bit column sums into limbs below 2^52.
Fe reduceColumns(u128 t[5])
{
    for (int i = 0; i < 4; ++i) {
        t[i + 1] += t[i] >> 51;
        t[i] &= mask51;
    }
    t[0] += (t[4] >> 51) * 19;
    t[4] &= mask51;
    t[1] += t[0] >> 51;
    t[0] &= mask51;
    Fe r;
    for (int i = 0; i < 5; ++i)
        r.limb[i] = static_cast<std::uint64_t>(t[i]);
    return r;
}

Fe feMul(const Fe &a, const Fe &b)
{
    const std::uint64_t *x = a.limb;
    const std::uint64_t *y = b.limb;
    // 2^255 = 19: products that land at 2^(51*5) and above wrap round times 19.
    const std::uint64_t y1 = 19 * y[1], y2 = 19 * y[2], y3 = 19 * y[3], y4 = 19 * y[4];
    u128 t[5];
    t[0] = u128(x[0]) * y[0] + u128(x[1]) * y4 + u128(x[2]) * y3 + u128(x[3]) * y2 + u128(x[4]) * y1;
    t[1] = u128(x[0]) * y[1] + u128(x[1]) * y[0] + u128(x[2]) * y4 + u128(x[3]) * y3 + u128(x[4]) * y2;
    t[2] = u128(x[0]) * y[2] + u128(x[1]) * y[1] + u128(x[2]) * y[0] + u128(x[3]) * y4 + u128(x[4]) * y3;
    t[3] = u128(x[0]) * y[3] + u128(x[1]) * y[2] + u128(x[2]) * y[1] + u128(x[3]) * y[0] + u128(x[4]) * y4;
    t[4] = u128(x[0]) * y[4] + u128(x[1]) * y[3] + u128(x[2]) * y[2] + u128(x[3]) * y[1] + u128(x[4]) * y[0];
    return reduceColumns(t);
}

Fe feSquare(const Fe &a)
{
    return feMul(a, a);
}

Fe feMulSmall(const Fe &a, std::uint32_t k)
{
    u128 t[5];
    for (int i = 0; i < 5; ++i)
        t[i] = u128(a.limb[i]) * k;
    return reduceColumns(t);
}

// z^(p-2) = 1/z, and 0 for z = 0. The exponent is public, so branching on
// its bits leaks nothing about z.
Fe feInvert(const Fe &z)
{
    // p - 2 = 2^255 - 21: bits 254..5 set, then 01011.
    Fe r = feFromSmall(1);
    for (int bit = 254; bit >= 0; --bit) {
        r = feSquare(r);
        const bool set = bit >= 5 || ((0x0b >> bit) & 1);
        if (set)
            r = feMul(r, z);
    }
    return r;
}

void feSwap(Fe &a, Fe &b, std::uint64_t bit)
{
    const std::uint64_t mask = 0 - bit;
    for (int i = 0; i < 5; ++i) {
        const std::uint64_t t = mask & (a.limb[i] ^ b.limb[i]);
        a.limb[i] ^= t;
        b.limb[i] ^= t;
    }
}

bool isZero(const std::uint8_t bytes[curveBytes])
{
    std::uint8_t any = 0;
    for (std::size_t i = 0; i < curveBytes; ++i)
        any |= bytes[i];
    return any == 0;
}

bool feEqual(const Fe &a, const Fe &b)
{
    std::uint8_t x[curveBytes], y[curveBytes];
    feToBytes(x, a);
    feToBytes(y, b);
    return std::memcmp(x, y, curveBytes) == 0;
}

bool feIsZero(const Fe &a)
{
    std::uint8_t x[curveBytes];
    feToBytes(x, a);
    return isZero(x);
}

constexpr std::uint32_t curveA = 486662;
constexpr std::uint32_t a24 = 121665;

// (x2 : z2) = [k]u, in projective form.
struct Projective {
    Fe x;
    Fe z;
};

// The ladder of RFC 7748 over all 256 bits of k, without clamping. Only
// [k]u is kept; the ladder's second pair is [k+1]u.
Projective ladder(const std::uint8_t k[curveBytes], const Fe &u)
{
    Fe x2 = feFromSmall(1), z2 = feFromSmall(0), x3 = u, z3 = feFromSmall(1);
    std::uint64_t swap = 0;
    for (int t = 255; t >= 0; --t) {
        const std::uint64_t bit = (k[t / 8] >> (t % 8)) & 1;
        swap ^= bit;
        feSwap(x2, x3, swap);
        feSwap(z2, z3, swap);
        swap = bit;

        const Fe a = feAdd(x2, z2);
        const Fe aa = feSquare(a);
        const Fe b = feSub(x2, z2);
        const Fe bb = feSquare(b);
        const Fe e = feSub(aa, bb);
        const Fe c = feAdd(x3, z3);
        const Fe d = feSub(x3, z3);
        const Fe da = feMul(d, a);
        const Fe cb = feMul(c, b);
        x3 = feSquare(feAdd(da, cb));
        z3 = feMul(u, feSquare(feSub(da, cb)));
        x2 = feMul(aa, bb);
        z2 = feMul(e, feAdd(aa, feMulSmall(e, a24)));
    }
    feSwap(x2, x3, swap);
    feSwap(z2, z3, swap);
    return {x2, z2};
}

} // namespace

void reduceFieldBytes(std::uint8_t out[curveBytes], const std::uint8_t in[curveBytes])
{
    feToBytes(out, feFromBytes(in));
}

void scalarmult(std::uint8_t out[curveBytes], const std::uint8_t k[curveBytes],
                const std::uint8_t u[curveBytes])
{
    const Projective p = ladder(k, feFromBytes(u));
    feToBytes(out, feMul(p.x, feInvert(p.z)));
}

bool nonceMatches(const std::uint8_t nonce[curveBytes], const std::uint8_t s[curveBytes],
                  const std::uint8_t c[curveBytes], const std::uint8_t pk[curveBytes])
{
    // P = [s]B and Q = [c]pk. x(P+Q) and x(P-Q) are the two roots xo of
    //   (xo (Xc Zs - Xs Zc) - (Xs Xc - Zs Zc))^2 =
    //       4 xo Xc Zc (Xs^2 + A Xs Zs + Zs^2)
    // (both sides scaled by 4 below), which needs no inversion.
    const Projective q = ladder(c, feFromBytes(pk));
    const Projective p = ladder(s, feFromBytes(basePoint));
    const Fe xo = feFromBytes(nonce);

    const Fe sumOfSquares = feAdd(feAdd(feSquare(p.x), feMulSmall(feMul(p.x, p.z), curveA)), feSquare(p.z));
    const Fe t = feMulSmall(feMul(feMul(xo, feMul(q.x, q.z)), sumOfSquares), 16);

    const Fe cross = feMulSmall(feSub(feMul(q.x, p.z), feMul(p.x, q.z)), 2);
    const Fe straight = feMulSmall(feSub(feMul(p.x, q.x), feMul(p.z, q.z)), 2);
    const Fe u = feSquare(feSub(feMul(xo, cross), straight));

    return !feIsZero(t) && feEqual(u, t);
}

} // namespace hydrogen
