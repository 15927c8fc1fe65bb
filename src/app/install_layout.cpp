/*
 * Builds the installed program's path from the directory and the product name.
 */
#include "app/install_layout.h"

namespace {

char asciiLower(char c)
{
    // Only A to Z change; UTF-8 bytes pass through as they are.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string productExecutablePath(std::string_view installDirUtf8, std::string_view productName)
{
    std::string path(installDirUtf8);
    for (char c : productName) path += asciiLower(c);
    return path + ".exe";
}
