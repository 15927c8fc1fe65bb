// The keyed hash: a sponge over the Gimli state whose rate is state bytes 0
// to 15. hydro_sign_* builds its prehash and its challenge on it.
#include "hydrogen/hydrogen.h"
#include "hydrogen/hydrogen_internal.h"

#include <cstring>

namespace {

using hydrogen::gimliRateBytes;

// Byte index i of the 48-byte state lives in word i/4 at bit 8*(i%4), so the words read as
// little-endian; index 5 is bits 8 to 15 of word 1.
void xorByte(hydro_hash_state *state, std::size_t index, std::uint8_t value)
{
    state->words[index / 4] ^= std::uint32_t(value) << (8 * (index % 4));
}

std::uint8_t byteAt(const hydro_hash_state *state, std::size_t index)
{
    return static_cast<std::uint8_t>(state->words[index / 4] >> (8 * (index % 4)));
}

void absorbByte(hydro_hash_state *state, std::uint8_t value)
{
    xorByte(state, state->offset, value);
    // offset stays in 0 to 15 between calls: the sixteenth byte of a block permutes the state and
    // starts the next block at byte 0.
    if (++state->offset == gimliRateBytes) {
        hydrogen::gimliPermute(state->words);
        state->offset = 0;
    }
}

void absorb(hydro_hash_state *state, const std::uint8_t *data, std::size_t length)
{
    // gimliAbsorbBlocks always XORs from rate byte 0, so a partial block is finished byte by byte
    // first. With offset 10 and 40 bytes, 6 bytes end that block, 2 whole blocks follow, and 2
    // bytes leave offset at 2.
    while (length > 0 && state->offset != 0) {
        absorbByte(state, *data++);
        --length;
    }
    const std::size_t blockCount = length / gimliRateBytes;
    hydrogen::gimliAbsorbBlocks(state->words, data, blockCount);
    data += blockCount * gimliRateBytes;
    length -= blockCount * gimliRateBytes;
    while (length-- > 0)
        absorbByte(state, *data++);
}

// Length 4, "kmac", length 8: the fixed start of every header block.
constexpr std::uint8_t headerTag[] = {0x04, 'k', 'm', 'a', 'c', 0x08};

void absorbHeader(hydro_hash_state *state, const char ctx[hydro_hash_CONTEXTBYTES],
                  const std::uint8_t *key)
{
    // Unkeyed, the header is 6 tag bytes and 8 context bytes, zero-padded to 32; keyed, byte 16
    // holds the key length and bytes 17 to 48 the key, padded to 64. Either way it fills whole
    // blocks.
    std::uint8_t header[4 * gimliRateBytes] = {};
    std::memcpy(header, headerTag, sizeof headerTag);
    std::memcpy(header + sizeof headerTag, ctx, hydro_hash_CONTEXTBYTES);
    std::size_t headerLength = 2 * gimliRateBytes;
    if (key != nullptr) {
        header[16] = hydro_hash_KEYBYTES;
        std::memcpy(header + 17, key, hydro_hash_KEYBYTES);
        headerLength = 4 * gimliRateBytes;
    }
    absorb(state, header, headerLength);
    hydrogen::wipe(header, sizeof header); // it held the key
}

} // namespace

extern "C" {

int hydro_hash_init(hydro_hash_state *state, const char ctx[hydro_hash_CONTEXTBYTES],
                    const std::uint8_t key[hydro_hash_KEYBYTES])
{
    // Zeroing offset lets the header start at rate byte 0.
    std::memset(state, 0, sizeof *state);
    absorbHeader(state, ctx, key);
    return 0;
}

int hydro_hash_update(hydro_hash_state *state, const void *in, std::size_t in_len)
{
    absorb(state, static_cast<const std::uint8_t *>(in), in_len);
    return 0;
}

int hydro_hash_final(hydro_hash_state *state, std::uint8_t *out, std::size_t out_len)
{
    // An out-of-range length returns before the state changes.
    if (out_len < hydro_hash_BYTES_MIN || out_len > hydro_hash_BYTES_MAX)
        return -1;

    // The output length enters the hash, so a shorter digest is not a prefix
    // of a longer one.
    std::uint8_t lengthCode[4] = {};
    std::size_t lengthCodeSize = 3;
    // out_len 32 gives {1, 32, 0}; out_len 300 gives {2, 44, 1, 0}.
    lengthCode[1] = static_cast<std::uint8_t>(out_len);
    if (out_len < 256) {
        lengthCode[0] = 1;
    } else {
        lengthCode[0] = 2;
        lengthCode[2] = static_cast<std::uint8_t>(out_len >> 8);
        lengthCodeSize = 4;
    }
    absorb(state, lengthCode, lengthCodeSize);

    // When offset is 15, both pad bytes land on byte 15, leaving 0x9f there.
    xorByte(state, state->offset, 0x1f);
    xorByte(state, gimliRateBytes - 1, 0x80);

    // Each output block follows a fresh permutation; out_len 40 takes three, yielding 16, 16 and 8
    // bytes.
    for (std::size_t done = 0; done < out_len; done += gimliRateBytes) {
        hydrogen::gimliPermute(state->words);
        const std::size_t blockBytes = out_len - done < gimliRateBytes ? out_len - done : gimliRateBytes;
        for (std::size_t i = 0; i < blockBytes; ++i)
            out[done + i] = byteAt(state, i);
    }
    return 0;
}

} // extern "C"
