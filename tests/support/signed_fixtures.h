#pragma once

// Builds signed files for tests from a few bytes, with the test key pair of
// tests/keys (never a release key).
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
using TestSecretKey = std::array<std::uint8_t, 64>;
using TestPublicKey = std::array<std::uint8_t, 32>;

Bytes bytesOf(std::string_view text);

const TestSecretKey& testSecretKey();
const TestPublicKey& testPublicKey();

// The payload followed by its signature made with `secretKey` and `context`.
Bytes signedWith(const Bytes& payload, const std::string& context, const TestSecretKey& secretKey = testSecretKey());

// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(std::string_view utf8Name) const;

private:
    std::filesystem::path path_;
};

void writeBytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes readBytes(const std::filesystem::path& path);
