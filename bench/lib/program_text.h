#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Program-like text: words from a small vocabulary in varying lines, which
// LZMA packs about four to one, like sources and documentation. The same
// seed gives the same bytes.
inline std::vector<std::uint8_t> compressibleBytes(std::size_t size, unsigned seed)
{
    static const char* const words[] = {"return", "value", "index", "const", "std::size_t", "buffer", "if", "else",
                                        "for", "while", "entry", "name", "error", "(", ")", "{", "}", ";", "=", "+"};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size + 16);
    std::uint32_t state = seed * 2654435761u + 1;
    while (bytes.size() < size) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const std::string word = words[state % 20];
        bytes.insert(bytes.end(), word.begin(), word.end());
        bytes.push_back(state % 7 == 0 ? '\n' : ' ');
    }
    bytes.resize(size);
    return bytes;
}
