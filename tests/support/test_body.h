#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes the test HTTP server sends for a body of `size` bytes: a pattern
// whose period (251) does not divide any buffer size, so a lost, repeated or
// shifted block shows.
inline std::uint8_t testBodyByte(std::size_t index)
{
    return static_cast<std::uint8_t>(index % 251);
}

inline std::string testBody(std::size_t size)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(testBodyByte(i));
    return body;
}
