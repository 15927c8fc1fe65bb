#pragma once

// Builds signed files for tests from a few bytes, with the test key pair of
// tests/keys (never a release key).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "test_paths.h"

using TestSecretKey = std::array<std::uint8_t, 64>;
using TestPublicKey = std::array<std::uint8_t, 32>;

Bytes bytesOf(std::string_view text);

const TestSecretKey& testSecretKey();
const TestPublicKey& testPublicKey();

// The payload followed by its signature made with `secretKey` and `context`.
Bytes signedWith(const Bytes& payload, const std::string& context, const TestSecretKey& secretKey = testSecretKey());

// A signed file, whole or spoiled in one of the ways a copy or a download
// spoils it, with whether it must verify with `context` and the test key.
struct SignedFileCase {
    std::string name;
    Bytes file;
    bool valid;
};

// `payload` signed with `context`, and that file bit-flipped (first,
// middle, last payload byte; a signature byte), cut short (by a byte, in
// the middle, to the payload, below a signature's size, to nothing),
// extended by a byte, with an all-zero signature, signed with another key
// or with the other context; plus an empty payload signed. A payload of a
// few chunks reaches every edge of the checks' reading.
std::vector<SignedFileCase> signedFileCases(const Bytes& payload, const std::string& context);

// What the flows do with a work copy: take its trailer into a zeroed 64-byte
// buffer, then check the shortened copy against the buffer.
bool takeTrailerAndVerify(const std::filesystem::path& workCopy, const std::string& context,
                          const TestPublicKey& publicKey = testPublicKey());
