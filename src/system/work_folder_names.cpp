/*
 * Builds and recognises work folder names made of a prefix and the hex form of given bytes;
 * isUnpredictableName accepts only what unpredictableNameFrom yields from unpredictablePartBytes
 * bytes.
 */
#include "system/work_folder_names.h"

#include <algorithm>

namespace {

constexpr std::wstring_view hexDigits = L"0123456789abcdef";

}  // namespace

std::wstring unpredictableNameFrom(std::wstring_view prefix, std::span<const std::uint8_t> bytes)
{
    std::wstring name(prefix);
    for (const std::uint8_t byte : bytes) {
        // High nibble first: byte 0x3A becomes "3a".
        name += hexDigits[byte >> 4];
        name += hexDigits[byte & 0x0F];
    }
    return name;
}

bool isUnpredictableName(std::wstring_view name, std::wstring_view prefix)
{
    if (!name.starts_with(prefix)) return false;
    const std::wstring_view digits = name.substr(prefix.size());
    // Upper-case digits are not in hexDigits, so a name ending in "3A" fails.
    return digits.size() == 2 * unpredictablePartBytes &&
           std::all_of(digits.begin(), digits.end(),
                       [](wchar_t c) { return hexDigits.find(c) != std::wstring_view::npos; });
}
