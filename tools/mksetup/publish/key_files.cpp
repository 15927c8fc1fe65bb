#include "publish/key_files.h"

#include <vector>

#include "command_error.h"
#include "common/path_text.h"
#include "publish/input_files.h"
#include "signed/hex_digits.h"

namespace {

// The digits, then an optional line end (LF or CRLF, as an editor may save
// it), then nothing.
template <std::size_t Size>
std::array<std::uint8_t, Size> readKeyFile(const std::filesystem::path& path, const char* what)
{
    const std::vector<std::uint8_t> bytes = readInputFile(path);
    std::string text(bytes.begin(), bytes.end());
    if (text.ends_with("\r\n")) text.resize(text.size() - 2);
    else if (text.ends_with('\n')) text.resize(text.size() - 1);

    const std::string malformed = pathToUtf8(path) + " is not a " + what + " file: expected "
                                  + std::to_string(2 * Size) + " hex digits and a newline";
    if (text.size() != 2 * Size) throw usageOrIoError(malformed);
    std::array<std::uint8_t, Size> key{};
    for (std::size_t i = 0; i < Size; ++i) {
        const int high = hexDigitValue(text[2 * i]);
        const int low = hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) throw usageOrIoError(malformed);
        key[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return key;
}

// A secret key holds its public half too; if the two halves do not belong
// together, every signature made with it would fail to verify, so find out
// before anything is signed.
bool halvesMatch(const SecretKey& secretKey)
{
    static constexpr char probeContext[hydro_sign_CONTEXTBYTES] = {'k', 'e', 'y', 'c', 'h', 'e', 'c', 'k'};
    std::uint8_t signature[hydro_sign_BYTES];
    if (hydro_sign_create(signature, "", 0, probeContext, secretKey.data()) != 0) return false;
    return hydro_sign_verify(signature, "", 0, probeContext, secretKey.data() + hydro_sign_SECRETKEYBYTES - hydro_sign_PUBLICKEYBYTES) == 0;
}

}  // namespace

SecretKey readSecretKeyFile(const std::filesystem::path& path)
{
    const SecretKey key = readKeyFile<hydro_sign_SECRETKEYBYTES>(path, "secret key");
    if (!halvesMatch(key))
        throw usageOrIoError(pathToUtf8(path) + " is not a valid secret key: its two halves do not belong together");
    return key;
}

PublicKey readPublicKeyFile(const std::filesystem::path& path)
{
    return readKeyFile<hydro_sign_PUBLICKEYBYTES>(path, "public key");
}

std::string keyFileText(const std::uint8_t* key, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size + 1);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[key[i] >> 4];
        text += digits[key[i] & 0x0f];
    }
    text += '\n';
    return text;
}
