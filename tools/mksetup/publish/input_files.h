#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

// Opens an input for binary reading, or throws a usage/I-O error that says
// why (missing, a directory, unreadable).
std::ifstream openInputFile(const std::filesystem::path& path);

std::vector<std::uint8_t> readInputFile(const std::filesystem::path& path);
