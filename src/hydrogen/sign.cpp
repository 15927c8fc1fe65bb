// Signatures: a Schnorr scheme over Curve25519 x-coordinates, with the
// message absorbed into a streaming prehash so that payloads of any size are
// signed and checked in constant memory.
#include "hydrogen/hydrogen.h"
#include "hydrogen/hydrogen_internal.h"

#include <cstring>

namespace {

using hydrogen::curveBytes;

constexpr std::size_t prehashBytes = 64;
constexpr std::size_t challengeBytes = 32;
constexpr char zeroContext[hydro_hash_CONTEXTBYTES] = {};

void finishPrehash(hydro_sign_state *state, std::uint8_t prehash[prehashBytes])
{
    hydro_hash_final(&state->prehash, prehash, prehashBytes);
}

// c = H(nonce || pk || prehash): binds the signature to the key and message.
void challenge(std::uint8_t c[challengeBytes], const std::uint8_t nonce[curveBytes],
               const std::uint8_t pk[hydro_sign_PUBLICKEYBYTES], const std::uint8_t prehash[prehashBytes])
{
    hydro_hash_state state;
    hydro_hash_init(&state, zeroContext, nullptr);
    hydro_hash_update(&state, nonce, curveBytes);
    hydro_hash_update(&state, pk, hydro_sign_PUBLICKEYBYTES);
    hydro_hash_update(&state, prehash, prehashBytes);
    hydro_hash_final(&state, c, challengeBytes);
}

// r = H_a(fresh randomness || prehash). Keying the hash with the secret
// scalar keeps r secret and unpredictable even if the random source is weak,
// and the randomness keeps it from repeating for a repeated message.
void ephemeralScalar(std::uint8_t r[curveBytes], const std::uint8_t secretScalar[curveBytes],
                     const std::uint8_t prehash[prehashBytes])
{
    std::uint8_t noise[32];
    hydro_random_buf(noise, sizeof noise);
    hydro_hash_state state;
    hydro_hash_init(&state, zeroContext, secretScalar);
    hydro_hash_update(&state, noise, sizeof noise);
    hydro_hash_update(&state, prehash, prehashBytes);
    hydro_hash_final(&state, r, curveBytes);
    hydrogen::wipe(&state, sizeof state);
    hydrogen::wipe(noise, sizeof noise);
}

// The one-shot forms are the streaming ones fed a single chunk.
hydro_sign_state stateAfter(const void *m, std::size_t mlen, const char ctx[hydro_sign_CONTEXTBYTES])
{
    hydro_sign_state state;
    hydro_sign_init(&state, ctx);
    hydro_sign_update(&state, m, mlen);
    return state;
}

} // namespace

extern "C" {

int hydro_init(void)
{
    // The random source is the system's, asked afresh on every use.
    return 0;
}

void hydro_sign_keygen(hydro_sign_keypair *kp)
{
    hydro_random_buf(kp->sk, curveBytes);
    hydrogen::scalarmult(kp->pk, kp->sk, hydrogen::basePoint);
    std::memcpy(kp->sk + curveBytes, kp->pk, hydro_sign_PUBLICKEYBYTES);
}

int hydro_sign_init(hydro_sign_state *state, const char ctx[hydro_sign_CONTEXTBYTES])
{
    return hydro_hash_init(&state->prehash, ctx, nullptr);
}

int hydro_sign_update(hydro_sign_state *state, const void *m, std::size_t mlen)
{
    return hydro_hash_update(&state->prehash, m, mlen);
}

int hydro_sign_final_create(hydro_sign_state *state, std::uint8_t csig[hydro_sign_BYTES],
                            const std::uint8_t sk[hydro_sign_SECRETKEYBYTES])
{
    const std::uint8_t *secretScalar = sk;
    const std::uint8_t *pk = sk + curveBytes;
    std::uint8_t prehash[prehashBytes], r[curveBytes], c[challengeBytes];
    finishPrehash(state, prehash);
    ephemeralScalar(r, secretScalar, prehash);

    std::uint8_t *nonce = csig;
    std::uint8_t *s = csig + curveBytes;
    hydrogen::scalarmult(nonce, r, hydrogen::basePoint);
    challenge(c, nonce, pk, prehash);
    hydrogen::scalarMulAddModL(s, r, c, secretScalar);
    hydrogen::wipe(r, sizeof r);
    return 0;
}

int hydro_sign_final_verify(hydro_sign_state *state, const std::uint8_t csig[hydro_sign_BYTES],
                            const std::uint8_t pk[hydro_sign_PUBLICKEYBYTES])
{
    const std::uint8_t *nonce = csig;
    const std::uint8_t *s = csig + curveBytes;
    std::uint8_t prehash[prehashBytes], c[challengeBytes];
    finishPrehash(state, prehash);
    challenge(c, nonce, pk, prehash);
    return hydrogen::nonceMatches(nonce, s, c, pk) ? 0 : -1;
}

int hydro_sign_create(std::uint8_t csig[hydro_sign_BYTES], const void *m, std::size_t mlen,
                      const char ctx[hydro_sign_CONTEXTBYTES],
                      const std::uint8_t sk[hydro_sign_SECRETKEYBYTES])
{
    hydro_sign_state state = stateAfter(m, mlen, ctx);
    return hydro_sign_final_create(&state, csig, sk);
}

int hydro_sign_verify(const std::uint8_t csig[hydro_sign_BYTES], const void *m, std::size_t mlen,
                      const char ctx[hydro_sign_CONTEXTBYTES],
                      const std::uint8_t pk[hydro_sign_PUBLICKEYBYTES])
{
    hydro_sign_state state = stateAfter(m, mlen, ctx);
    return hydro_sign_final_verify(&state, csig, pk);
}

} // extern "C"
