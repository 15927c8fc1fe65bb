/*
 * Implements the shared test helpers: TempDir makes a uniquely named directory under the system
 * temp directory and removes it with its contents when destroyed, and readAll, writeAll and
 * writeText read or replace whole files in binary mode.
 */
#include "test_paths.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

fs::path sourceDir() { return fs::path(SETUP_SOURCE_DIR); }

TempDir::TempDir()
{
    static std::atomic<unsigned> counter{0};
    // The name joins a steady-clock tick count and a process-wide atomic counter, so two TempDirs
    // made in the same tick still get different names.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = fs::temp_directory_path() /
            ("setup-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    fs::create_directories(path_);
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Owner permissions are added first so that a directory a test made read-only does not stop
    // remove_all; errors are ignored so the destructor never throws.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

Bytes readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& file, const Bytes& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One check after the write covers both a failed open and a failed write, because a stream
    // that failed to open stays in a failed state.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void writeText(const fs::path& file, const std::string& text)
{
    writeAll(file, Bytes(text.begin(), text.end()));
}
