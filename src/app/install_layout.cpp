#include "app/install_layout.h"

#include <system_error>

namespace {

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string productExecutablePath(std::string_view installDirUtf8, std::string_view productName)
{
    std::string path(installDirUtf8);
    for (char c : productName) path += asciiLower(c);
    return path + ".exe";
}

std::uint64_t installedBytes(const std::filesystem::path& directory)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator entry(directory, fs::directory_options::skip_permission_denied, error);
    std::uint64_t bytes = 0;
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        std::error_code sizeError;
        if (!fs::is_regular_file(entry->symlink_status(sizeError))) continue;
        const std::uintmax_t size = entry->file_size(sizeError);
        if (!sizeError) bytes += size;
    }
    return bytes;
}
