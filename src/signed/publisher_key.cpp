#include "signed/publisher_key.h"

#include <string_view>

#ifndef SETUP_PUBLIC_KEY_HEX
#error "SETUP_PUBLIC_KEY_HEX must be defined by the build (64 hex digits)"
#endif

namespace {

consteval std::uint8_t hexDigitValue(char digit)
{
    if (digit >= '0' && digit <= '9') return static_cast<std::uint8_t>(digit - '0');
    if (digit >= 'a' && digit <= 'f') return static_cast<std::uint8_t>(digit - 'a' + 10);
    if (digit >= 'A' && digit <= 'F') return static_cast<std::uint8_t>(digit - 'A' + 10);
    // Reaching a throw during constant evaluation stops the build, so a
    // malformed key can never be compiled into Setup.
    throw "SETUP_PUBLIC_KEY_HEX holds a character that is not a hex digit";
}

consteval std::array<std::uint8_t, publicKeySize> decodeKey(std::string_view hex)
{
    if (hex.size() != 2 * publicKeySize) throw "SETUP_PUBLIC_KEY_HEX must be exactly 64 hex digits";
    std::array<std::uint8_t, publicKeySize> key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(hexDigitValue(hex[2 * i]) << 4 | hexDigitValue(hex[2 * i + 1]));
    return key;
}

}  // namespace

constinit const std::array<std::uint8_t, publicKeySize> publisherPublicKey = decodeKey(SETUP_PUBLIC_KEY_HEX);
