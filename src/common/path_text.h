#pragma once

#include <filesystem>
#include <string>

// Paths travel as UTF-8 in narrow strings. std::filesystem::path would read a
// narrow string in the ANSI code page on Windows, so go through char8_t.
inline std::filesystem::path pathFromUtf8(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Folders are kept with a closing backslash, ready for a name to be
// appended; calls that name the folder itself take it without.
inline std::wstring withoutTrailingBackslash(std::wstring path)
{
    if (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

inline std::string pathToUtf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
