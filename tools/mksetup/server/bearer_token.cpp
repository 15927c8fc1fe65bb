/*
 * Decides whether a report token may be used, and whether an Authorization header carries it. A
 * token needs 16 to 512 characters that pass the syntax check. In the header, the scheme is
 * matched in any letter case and the spaces around the token are trimmed. Both texts then go
 * through the same keyed hash, and the comparison reads every digest byte.
 */
#include "server/bearer_token.h"

#include <array>
#include <cstdint>

#include "hydrogen/hydrogen.h"

namespace {

constexpr std::size_t shortestToken = 16;
constexpr std::size_t longestToken = 512;

bool isTokenCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '+' || c == '/';
}

// Trailing = signs are skipped before the character check; a token made only of them, such as
// "==", is refused because nothing remains.
bool hasTokenSyntax(std::string_view token)
{
    std::size_t end = token.size();
    while (end > 0 && token[end - 1] == '=') --end;
    if (end == 0) return false;
    for (std::size_t i = 0; i < end; ++i) {
        if (!isTokenCharacter(token[i])) return false;
    }
    return true;
}

bool startsWithBearer(std::string_view text)
{
    constexpr std::string_view scheme = "bearer";
    if (text.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != scheme[i]) return false;
    }
    return true;
}

using Digest = std::array<std::uint8_t, hydro_hash_BYTES>;

// Both texts are hashed with a key of this process before they are
// compared: the digests have one length whatever the texts', and comparing
// them says nothing about the texts themselves.
Digest keyedDigest(std::string_view text)
{
    // Made once, on the first call, from random bytes; every later call in this process uses the
    // same key, so equal texts give equal digests.
    static const std::array<std::uint8_t, hydro_hash_KEYBYTES> key = [] {
        std::array<std::uint8_t, hydro_hash_KEYBYTES> bytes{};
        hydro_random_buf(bytes.data(), bytes.size());
        return bytes;
    }();
    hydro_hash_state state;
    Digest digest{};
    hydro_hash_init(&state, "rptoken0", key.data());
    hydro_hash_update(&state, text.data(), text.size());
    hydro_hash_final(&state, digest.data(), digest.size());
    return digest;
}

bool sameDigest(const Digest& a, const Digest& b)
{
    // Each byte pair is folded in, even after a difference is found, and volatile keeps the
    // accumulation from being cut short.
    volatile std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

bool isUsableReportToken(std::string_view token)
{
    return token.size() >= shortestToken && token.size() <= longestToken && hasTokenSyntax(token);
}

bool carriesBearerToken(std::string_view authorization, std::string_view token)
{
    if (!startsWithBearer(authorization)) return false;
    // Six is the length of "bearer". At least one space must follow, so "Bearerabc" fails, and for
    // "bearer  abc\t" the text compared is "abc".
    std::string_view given = authorization.substr(6);
    if (given.empty() || given.front() != ' ') return false;
    while (!given.empty() && given.front() == ' ') given.remove_prefix(1);
    while (!given.empty() && (given.back() == ' ' || given.back() == '\t')) given.remove_suffix(1);
    return sameDigest(keyedDigest(given), keyedDigest(token));
}
