#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The names of the private work folders: a prefix that tells whose they
// are, then 32 hex digits that nobody can know before the folder is made.

inline constexpr std::size_t unpredictablePartBytes = 16;

// `prefix` and the bytes as lower-case hex digits, two a byte.
std::wstring unpredictableNameFrom(std::wstring_view prefix, std::span<const std::uint8_t> bytes);

// Whether `name` is such a name: `prefix` and exactly 32 lower-case hex
// digits.
bool isUnpredictableName(std::wstring_view name, std::wstring_view prefix);
