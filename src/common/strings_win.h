#pragma once

#include <string>
#include <string_view>

// UTF-8 <-> UTF-16 with the system's code-page conversion (CP_UTF8, no
// flags): measure, then convert into a string of exactly that length. Empty
// in, empty out; ill-formed input is converted the system's default way.
std::wstring toWide(std::string_view utf8);
std::string toNarrow(std::wstring_view utf16);
