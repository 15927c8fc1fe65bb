#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/byte_source.h"

// A signed file is its payload followed by a 64-byte signature over the
// payload; there is no header, so the layout is known only from the end.
inline constexpr std::size_t signatureSize = 64;
inline constexpr std::size_t publicKeySize = 32;

using Signature = std::array<std::uint8_t, signatureSize>;

// The context separates the two kinds of signed files: a configuration
// signature never verifies as a package signature and the reverse.
inline constexpr const char* configurationContext = "YKSYN519";
inline constexpr const char* packageContext = "BDGXIIJA";

class HydrogenError : public std::runtime_error {
public:
    explicit HydrogenError(const std::string& message);
};

// Cuts the 64-byte signature off the end of the file and returns it; the file
// keeps only its payload. Returns an empty vector and leaves the file as it
// was when the file is missing, shorter than 64 bytes, held open elsewhere or
// any step fails.
std::vector<std::uint8_t> takeSignatureTrailer(const std::filesystem::path& path);

// Checks the signature against the whole file, streamed in 8192-byte chunks.
// Throws HydrogenError when the context is not 8 bytes or the file cannot be
// opened; returns false for any mismatch.
bool verifySignedFile(const std::uint8_t* signature, const std::filesystem::path& path,
                      const std::string& context, const std::uint8_t* publicKey);

// The same check over every byte of the source, for a file that Setup holds
// open so that the bytes checked are the bytes it goes on to use. When
// `checkedBytes` is given it receives exactly the bytes that were checked.
// Throws HydrogenError for a context that is not 8 bytes, and whatever the
// source throws when a read fails.
bool verifySignedSource(const std::uint8_t* signature, const ByteSource& source, const std::string& context,
                        const std::uint8_t* publicKey, std::vector<std::uint8_t>* checkedBytes = nullptr);

// The same check over only the first payloadSize bytes of the file, so that a
// signed file can be checked in place, its trailer set aside. A file shorter
// than payloadSize does not verify.
bool verifySignedPayload(const std::uint8_t* signature, const std::filesystem::path& path,
                         std::uint64_t payloadSize, const std::string& context,
                         const std::uint8_t* publicKey);
