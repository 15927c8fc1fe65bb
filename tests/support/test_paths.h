#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Shared helpers of the tests: where the sources are, scratch directories
// that clean up after themselves, and whole-file reads and writes.

std::filesystem::path sourceDir();

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

using Bytes = std::vector<std::uint8_t>;

Bytes readAll(const std::filesystem::path& file);
void writeAll(const std::filesystem::path& file, const Bytes& bytes);
void writeText(const std::filesystem::path& file, const std::string& text);
