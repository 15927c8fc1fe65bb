/*
 * Makes signed test files with libhydrogen. The test keys are read once from hex files in the
 * source tree. signedWith appends a hydro_sign signature to a payload, and signedFileCases spoils
 * a good file in fixed ways, marking each case with whether it must still verify.
 */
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
    // The first whitespace-separated word must hold exactly 2·Size hex digits; a missing file
    // reads as empty and fails the size check, and a non-hex pair makes std::stoi throw.
    std::ifstream in(path);
    std::string hex;
    in >> hex;
    if (hex.size() != 2 * Size) throw std::runtime_error("bad test key file " + path.string());
    std::array<std::uint8_t, Size> key{};
    for (std::size_t i = 0; i < Size; ++i)
        key[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return key;
}

TestSecretKey freshSecretKey()
{
    hydro_sign_keypair pair;
    // Each call makes a new random pair, so a signature made with it does not verify under the
    // test public key.
    hydro_sign_keygen(&pair);
    TestSecretKey key;
    std::copy(std::begin(pair.sk), std::end(pair.sk), key.begin());
    return key;
}

const char* otherContext(const std::string& context)
{
    // Any context that is not packageContext maps to packageContext.
    return context == packageContext ? configurationContext : packageContext;
}

}  // namespace

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

const TestSecretKey& testSecretKey()
{
    // Read on first use; a bad key file throws from the call that reads it.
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
    // The context must be exactly hydro_sign_CONTEXTBYTES long; any other length throws instead of
    // signing.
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
    // A trailer shorter than signatureSize leaves the rest of the buffer zero.
    std::array<std::uint8_t, signatureSize> signature{};
    const std::vector<std::uint8_t> trailer = takeSignatureTrailer(workCopy);
    std::copy(trailer.begin(), trailer.end(), signature.begin());
    return verifySignedFile(signature.data(), workCopy, context, publicKey.data());
}

std::vector<SignedFileCase> signedFileCases(const Bytes& payload, const std::string& context)
{
    const Bytes good = signedWith(payload, context);
    auto flipped = [&](std::size_t index) {
        Bytes file = good;
        file[index] ^= 0x01;
        return file;
    };
    // A size beyond the file gives the whole file, so a cut never reads past its end.
    auto cutTo = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + std::min(size, good.size())); };
    Bytes extended = good;
    extended.push_back(0);
    Bytes zeroSignature = payload;
    zeroSignature.resize(payload.size() + signatureSize);
    // For an empty payload this is index 0, so this case repeats the first-byte flip.
    const std::size_t last = payload.empty() ? 0 : payload.size() - 1;
    return {
        {"signed", good, true},
        {"empty payload signed", signedWith({}, context), true},
        {"first byte flipped", flipped(0), false},
        {"middle byte flipped", flipped(good.size() / 2), false},
        {"last payload byte flipped", flipped(last), false},
        {"signature byte flipped", flipped(good.size() - 1), false},
        {"one byte cut off", cutTo(good.size() - 1), false},
        {"cut in the middle", cutTo(good.size() / 2), false},
        {"cut to the payload", cutTo(payload.size()), false},
        {"63 bytes", cutTo(signatureSize - 1), false},
        {"nothing", {}, false},
        {"a byte after the signature", extended, false},
        {"all-zero signature", zeroSignature, false},
        {"signed with another key", signedWith(payload, context, freshSecretKey()), false},
        {"signed with the other context", signedWith(payload, otherContext(context)), false},
    };
}
