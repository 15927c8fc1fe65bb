/*
 * The part of libhydrogen's public API that Setup and mksetup use: the keyed
 * Gimli hash and the signature functions, with libhydrogen's names, types,
 * constants and results, so that a build can link a system libhydrogen
 * instead of our implementation without touching any caller.
 */
#ifndef SETUP_HYDROGEN_HYDROGEN_H
#define SETUP_HYDROGEN_HYDROGEN_H

#if defined(SETUP_SYSTEM_HYDROGEN)

#include <hydrogen.h>

#else

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define hydro_hash_BYTES 32
#define hydro_hash_BYTES_MAX 65535
#define hydro_hash_BYTES_MIN 16
#define hydro_hash_CONTEXTBYTES 8
#define hydro_hash_KEYBYTES 32

#define hydro_sign_BYTES 64
#define hydro_sign_CONTEXTBYTES 8
#define hydro_sign_PUBLICKEYBYTES 32
#define hydro_sign_SECRETKEYBYTES 64

typedef struct hydro_hash_state {
    uint32_t words[12]; /* the Gimli state, little-endian words */
    uint8_t offset;     /* next byte of the 16-byte rate to absorb into */
    uint8_t reserved[3];
} hydro_hash_state;

typedef struct hydro_sign_state {
    hydro_hash_state prehash;
} hydro_sign_state;

typedef struct hydro_sign_keypair {
    uint8_t pk[hydro_sign_PUBLICKEYBYTES];
    uint8_t sk[hydro_sign_SECRETKEYBYTES];
} hydro_sign_keypair;

/* 0 on success. Our random source needs no seeding, but callers must still
   call it once, as they must with libhydrogen. */
int hydro_init(void);

/* Fills out with bytes of the system's random generator; aborts the process
   when the system cannot deliver them. */
void hydro_random_buf(void *out, size_t out_len);

/* key may be NULL for an unkeyed hash. Every function returns 0 on success,
   -1 when an argument is out of range (hydro_hash_final: out_len outside
   hydro_hash_BYTES_MIN..hydro_hash_BYTES_MAX). */
int hydro_hash_init(hydro_hash_state *state, const char ctx[hydro_hash_CONTEXTBYTES],
                    const uint8_t key[hydro_hash_KEYBYTES]);
int hydro_hash_update(hydro_hash_state *state, const void *in, size_t in_len);
int hydro_hash_final(hydro_hash_state *state, uint8_t *out, size_t out_len);

void hydro_sign_keygen(hydro_sign_keypair *kp);

int hydro_sign_init(hydro_sign_state *state, const char ctx[hydro_sign_CONTEXTBYTES]);
int hydro_sign_update(hydro_sign_state *state, const void *m, size_t mlen);
/* 0 when the signature is valid for the absorbed message, -1 otherwise. */
int hydro_sign_final_verify(hydro_sign_state *state, const uint8_t csig[hydro_sign_BYTES],
                            const uint8_t pk[hydro_sign_PUBLICKEYBYTES]);
int hydro_sign_final_create(hydro_sign_state *state, uint8_t csig[hydro_sign_BYTES],
                            const uint8_t sk[hydro_sign_SECRETKEYBYTES]);

int hydro_sign_create(uint8_t csig[hydro_sign_BYTES], const void *m, size_t mlen,
                      const char ctx[hydro_sign_CONTEXTBYTES],
                      const uint8_t sk[hydro_sign_SECRETKEYBYTES]);
int hydro_sign_verify(const uint8_t csig[hydro_sign_BYTES], const void *m, size_t mlen,
                      const char ctx[hydro_sign_CONTEXTBYTES],
                      const uint8_t pk[hydro_sign_PUBLICKEYBYTES]);

#ifdef __cplusplus
}
#endif

#endif /* SETUP_SYSTEM_HYDROGEN */

#endif /* SETUP_HYDROGEN_HYDROGEN_H */
