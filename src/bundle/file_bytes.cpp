#include "bundle/file_bytes.h"

#include <fstream>

// std::filesystem::path holds UTF-16 on Windows and the file streams open it
// with the wide C runtime calls, so non-ASCII names reach the system intact.

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    in.exceptions(std::ios::failbit | std::ios::badbit);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    return bytes;
}

namespace {

// Setup runs as an administrator, and on Windows a read-only file refuses
// writes even then. Root on other systems, and Wine run as root, would
// write it anyway; asking first keeps a read-only file as it was everywhere.
bool isReadOnlyFile(const std::filesystem::path& path)
{
    std::error_code unknown;
    const std::filesystem::file_status status = std::filesystem::status(path, unknown);
    return std::filesystem::is_regular_file(status) &&
           (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

}  // namespace

int writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    if (isReadOnlyFile(path)) return writeOpenFailed;
    // The bytes are all here: without a stream buffer they go to the file in
    // one write instead of being copied through it first.
    std::ofstream out;
    out.rdbuf()->pubsetbuf(nullptr, 0);
    out.open(path, std::ios::binary | std::ios::trunc);
    if (out.bad()) return writeStreamBroken;
    if (out.fail()) return writeOpenFailed;
    if (!out.is_open()) return writeNoFileOpen;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A full disk shows only here, at the last write or when the buffer is
    // flushed on closing; a truncated file must not pass as installed.
    out.close();
    return out.fail() ? writeIncomplete : writeSucceeded;
}
