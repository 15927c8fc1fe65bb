// The system's random generator on Windows: the system-preferred BCrypt RNG.
#include "hydrogen/hydrogen.h"

#include <windows.h>

#include <bcrypt.h>
#include <climits>
#include <cstdlib>

extern "C" void hydro_random_buf(void *out, std::size_t out_len)
{
    auto *bytes = static_cast<unsigned char *>(out);
    while (out_len > 0) {
        const ULONG chunk = out_len > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(out_len);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            // Going on without randomness would make keys and signature nonces
            // guessable; stopping is the only safe answer.
            std::abort();
        }
        bytes += chunk;
        out_len -= chunk;
    }
}
