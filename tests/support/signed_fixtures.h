#pragma once

// Builds signed files for tests from a few bytes, with the test key pair of
// tests/keys (never a release key).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "test_paths.h"

using TestSecretKey = std::array<std::uint8_t, 64>;
using TestPublicKey = std::array<std::uint8_t, 32>;

Bytes bytesOf(std::string_view text);

const TestSecretKey& testSecretKey();
const TestPublicKey& testPublicKey();

// The payload followed by its signature made with `secretKey` and `context`.
Bytes signedWith(const Bytes& payload, const std::string& context, const TestSecretKey& secretKey = testSecretKey());

// What the flows do with a work copy: take its trailer into a zeroed 64-byte
// buffer, then check the shortened copy against the buffer.
bool takeTrailerAndVerify(const std::filesystem::path& workCopy, const std::string& context,
                          const TestPublicKey& publicKey = testPublicKey());
