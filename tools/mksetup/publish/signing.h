#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "hydrogen/hydrogen.h"
#include "output_file.h"
#include "publish/key_files.h"
#include "signed/signed_file.h"

// The context as given on the command line; anything but 8 bytes is a usage error.
std::string checkedContext(const std::string& context);

// OUT = the payload followed by its signature, written as one new file.
void writeSignedCopy(const std::filesystem::path& input, const std::filesystem::path& output,
                     const std::string& context, const SecretKey& secretKey);
void writeSignedPayload(const std::vector<std::uint8_t>& payload, const std::filesystem::path& output,
                        const std::string& context, const SecretKey& secretKey);

// A signed file written as its payload arrives: each piece is hashed for the
// signature as it is written, so the payload is never held whole. Nothing
// reaches the final name until finish() has appended the signature.
class SignedOutput {
public:
    SignedOutput(const std::filesystem::path& output, const std::string& context);

    void write(std::span<const std::uint8_t> bytes);
    // Appends the signature, puts the file at its name and returns the signature.
    Signature finish(const SecretKey& secretKey);
    const std::filesystem::path& temporaryPath() const { return file_.temporaryPath(); }

private:
    OutputFile file_;
    hydro_sign_state state_;
};

// A signed input read in place: its payload size and its trailer, set aside
// without changing the file.
struct SignedInput {
    std::filesystem::path path;
    std::uint64_t payloadSize = 0;
    std::vector<std::uint8_t> signature;
};

// Throws when the file cannot be read (usage/I-O) or is shorter than a
// signature (input refused).
SignedInput openSignedInput(const std::filesystem::path& path);
bool signatureMatches(const SignedInput& input, const std::string& context, const PublicKey& publicKey);
std::vector<std::uint8_t> readPayload(const SignedInput& input);
