#include "signed/publisher_key.h"

#include <string_view>

#include "signed/hex_digits.h"

#ifndef SETUP_PUBLIC_KEY_HEX
#error "SETUP_PUBLIC_KEY_HEX must be defined by the build (64 hex digits)"
#endif

namespace {

consteval std::uint8_t keyByte(char high, char low)
{
    // Reaching a throw during constant evaluation stops the build, so a
    // malformed key can never be compiled into Setup.
    if (hexDigitValue(high) < 0 || hexDigitValue(low) < 0)
        throw "SETUP_PUBLIC_KEY_HEX holds a character that is not a hex digit";
    return static_cast<std::uint8_t>(hexDigitValue(high) << 4 | hexDigitValue(low));
}

consteval std::array<std::uint8_t, publicKeySize> decodeKey(std::string_view hex)
{
    if (hex.size() != 2 * publicKeySize) throw "SETUP_PUBLIC_KEY_HEX must be exactly 64 hex digits";
    std::array<std::uint8_t, publicKeySize> key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = keyByte(hex[2 * i], hex[2 * i + 1]);
    return key;
}

}  // namespace

constinit const std::array<std::uint8_t, publicKeySize> publisherPublicKey = decodeKey(SETUP_PUBLIC_KEY_HEX);
