#include "signed_fixtures.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "hydrogen/hydrogen.h"
#include "signed/signed_file.h"

namespace {

template <std::size_t Size>
std::array<std::uint8_t, Size> keyFromFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::string hex;
    in >> hex;
    if (hex.size() != 2 * Size) throw std::runtime_error("bad test key file " + path.string());
    std::array<std::uint8_t, Size> key{};
    for (std::size_t i = 0; i < Size; ++i)
        key[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return key;
}

}  // namespace

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

const TestSecretKey& testSecretKey()
{
    static const TestSecretKey key = keyFromFile<64>(sourceDir() / "tests/keys/test.key");
    return key;
}

const TestPublicKey& testPublicKey()
{
    static const TestPublicKey key = keyFromFile<32>(sourceDir() / "tests/keys/test.pub");
    return key;
}

Bytes signedWith(const Bytes& payload, const std::string& context, const TestSecretKey& secretKey)
{
    std::uint8_t signature[hydro_sign_BYTES];
    if (context.size() != hydro_sign_CONTEXTBYTES
        || hydro_sign_create(signature, payload.data(), payload.size(), context.data(), secretKey.data()) != 0)
        throw std::runtime_error("cannot sign test fixture");
    Bytes file = payload;
    file.insert(file.end(), std::begin(signature), std::end(signature));
    return file;
}

bool takeTrailerAndVerify(const std::filesystem::path& workCopy, const std::string& context,
                          const TestPublicKey& publicKey)
{
    std::array<std::uint8_t, signatureSize> signature{};
    const std::vector<std::uint8_t> trailer = takeSignatureTrailer(workCopy);
    std::copy(trailer.begin(), trailer.end(), signature.begin());
    return verifySignedFile(signature.data(), workCopy, context, publicKey.data());
}
