// The system's random generator on Linux: getrandom, which blocks only until
// the kernel's pool is first seeded and never fails once it is.
#include "hydrogen/hydrogen.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

extern "C" void hydro_random_buf(void *out, std::size_t out_len)
{
    auto *bytes = static_cast<unsigned char *>(out);
    while (out_len > 0) {
        const ssize_t got = getrandom(bytes, out_len, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Going on without randomness would make keys and signature nonces
            // guessable; stopping is the only safe answer.
            std::perror("getrandom");
            std::abort();
        }
        bytes += got;
        out_len -= static_cast<std::size_t>(got);
    }
}
