/*
 * Opens and reads input files whole, in binary. Each way of failing becomes a usage/I-O error that
 * names the path.
 */
#include "publish/input_files.h"

#include <iterator>
#include <system_error>

#include "command_error.h"
#include "common/path_text.h"

std::ifstream openInputFile(const std::filesystem::path& path)
{
    std::error_code error;
    // The error_code form does not throw; on an error the status is unknown or not found, so
    // exists() is false and the error is reported as "no such file".
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) throw usageOrIoError("cannot read " + pathToUtf8(path) + ": no such file");
    if (!std::filesystem::is_regular_file(status))
        throw usageOrIoError("cannot read " + pathToUtf8(path) + ": not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw usageOrIoError("cannot read " + pathToUtf8(path) + ": permission denied or in use");
    return in;
}

std::vector<std::uint8_t> readInputFile(const std::filesystem::path& path)
{
    std::ifstream in = openInputFile(path);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Reading to the end is expected, so only badbit counts as a read failure.
    if (in.bad()) throw usageOrIoError("cannot read " + pathToUtf8(path));
    return bytes;
}
