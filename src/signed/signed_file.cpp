#include "signed/signed_file.h"

#include <algorithm>
#include <array>
#include <limits>
#include <fstream>

#include "common/path_text.h"
#include "hydrogen/hydrogen.h"

namespace {

constexpr std::size_t chunkSize = 8192;

static_assert(signatureSize == hydro_sign_BYTES);
static_assert(publicKeySize == hydro_sign_PUBLICKEYBYTES);

// Setup may check a signature in the very first steps of its entry function,
// so the library is ready before any of that code runs.
[[maybe_unused]] const int hydrogenInitResult = hydro_init();

void requireContextSize(const std::string& context)
{
    if (context.size() != hydro_sign_CONTEXTBYTES)
        throw HydrogenError("Context must be exactly " + std::to_string(hydro_sign_CONTEXTBYTES) + " bytes");
}

std::ifstream openForVerification(const std::string& context, const std::filesystem::path& path)
{
    requireContextSize(context);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HydrogenError("Failed to open file: " + pathToUtf8(path));
    return in;
}

// A stream read the way the check reads every source; a stream that stops
// early simply ends, as it always has.
ByteSource streamSource(std::istream& in)
{
    return [&in](std::uint8_t* buffer, std::size_t size) -> std::size_t {
        if (!in) return 0;
        in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
    };
}

// Feeds at most `limit` bytes of the source to the check, in chunks of at
// most 8192 bytes, and keeps them when asked; returns how many it fed.
std::uint64_t feedChunks(hydro_sign_state& state, const ByteSource& source, std::uint64_t limit,
                         std::vector<std::uint8_t>* kept = nullptr)
{
    std::array<std::uint8_t, chunkSize> chunk;
    std::uint64_t fed = 0;
    while (fed < limit) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), limit - fed));
        const std::size_t got = source(chunk.data(), wanted);
        if (got == 0) break;
        hydro_sign_update(&state, chunk.data(), got);
        if (kept) kept->insert(kept->end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        fed += got;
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
    feedChunks(state, streamSource(in), std::numeric_limits<std::uint64_t>::max());
    return finishCheck(state, signature, publicKey);
}

bool verifySignedSource(const std::uint8_t* signature, const ByteSource& source, const std::string& context,
                        const std::uint8_t* publicKey, std::vector<std::uint8_t>* checkedBytes)
{
    requireContextSize(context);
    hydro_sign_state state;
    hydro_sign_init(&state, context.data());
    std::vector<std::uint8_t> kept;
    feedChunks(state, source, std::numeric_limits<std::uint64_t>::max(), checkedBytes ? &kept : nullptr);
    const bool valid = finishCheck(state, signature, publicKey);
    if (checkedBytes) *checkedBytes = std::move(kept);
    return valid;
}

bool verifySignedPayload(const std::uint8_t* signature, const std::filesystem::path& path,
                         std::uint64_t payloadSize, const std::string& context,
                         const std::uint8_t* publicKey)
{
    std::ifstream in = openForVerification(context, path);
    hydro_sign_state state;
    hydro_sign_init(&state, context.data());
    if (feedChunks(state, streamSource(in), payloadSize) != payloadSize) return false;
    return finishCheck(state, signature, publicKey);
}
