#include "signed/signed_file.h"

#include <algorithm>
#include <array>
#include <limits>
#include <fstream>

#include "hydrogen/hydrogen.h"
#include "signed/path_text.h"

namespace {

constexpr std::size_t chunkSize = 8192;

static_assert(signatureSize == hydro_sign_BYTES);
static_assert(publicKeySize == hydro_sign_PUBLICKEYBYTES);

// Setup may check a signature in the very first steps of its entry function,
// so the library is ready before any of that code runs.
[[maybe_unused]] const int hydrogenInitResult = hydro_init();

std::ifstream openForVerification(const std::string& context, const std::filesystem::path& path)
{
    if (context.size() != hydro_sign_CONTEXTBYTES)
        throw HydrogenError("Context must be exactly " + std::to_string(hydro_sign_CONTEXTBYTES) + " bytes");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HydrogenError("Failed to open file: " + pathToUtf8(path));
    return in;
}

// Feeds at most `limit` bytes of the stream to the check; returns how many it fed.
std::uint64_t feedChunks(hydro_sign_state& state, std::istream& in, std::uint64_t limit)
{
    std::array<char, chunkSize> chunk;
    std::uint64_t fed = 0;
    while (fed < limit && in) {
        const auto wanted = static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), limit - fed));
        in.read(chunk.data(), wanted);
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        hydro_sign_update(&state, chunk.data(), static_cast<std::size_t>(got));
        fed += static_cast<std::uint64_t>(got);
    }
    return fed;
}

bool finishCheck(hydro_sign_state& state, const std::uint8_t* signature, const std::uint8_t* publicKey)
{
    return hydro_sign_final_verify(&state, signature, publicKey) == 0;
}

}  // namespace

HydrogenError::HydrogenError(const std::string& message) : std::runtime_error("Hydrogen error: " + message) {}

bool verifySignedFile(const std::uint8_t* signature, const std::filesystem::path& path,
                      const std::string& context, const std::uint8_t* publicKey)
{
    std::ifstream in = openForVerification(context, path);
    hydro_sign_state state;
    hydro_sign_init(&state, context.data());
    feedChunks(state, in, std::numeric_limits<std::uint64_t>::max());
    return finishCheck(state, signature, publicKey);
}

bool verifySignedPayload(const std::uint8_t* signature, const std::filesystem::path& path,
                         std::uint64_t payloadSize, const std::string& context,
                         const std::uint8_t* publicKey)
{
    std::ifstream in = openForVerification(context, path);
    hydro_sign_state state;
    hydro_sign_init(&state, context.data());
    if (feedChunks(state, in, payloadSize) != payloadSize) return false;
    return finishCheck(state, signature, publicKey);
}
