#include "app/product_name.h"

namespace {

bool isForbiddenInFileName(char c)
{
    constexpr std::string_view forbidden = "\\/:*?\"<>|";
    return static_cast<unsigned char>(c) < 0x20 || forbidden.find(c) != std::string_view::npos;
}

}  // namespace

bool isUsableProductName(std::string_view utf8)
{
    if (utf8.empty() || utf8 == "." || utf8 == "..") return false;
    for (char c : utf8)
        if (isForbiddenInFileName(c)) return false;
    // Windows drops trailing spaces and full stops from a path component, so
    // "Vexo." would quietly become "Vexo" in some places and not in others.
    return !utf8.ends_with(' ') && !utf8.ends_with('.');
}
