#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "hydrogen/hydrogen.h"

// Key files are text: the key as lowercase hex digits and one newline.
using SecretKey = std::array<std::uint8_t, hydro_sign_SECRETKEYBYTES>;
using PublicKey = std::array<std::uint8_t, hydro_sign_PUBLICKEYBYTES>;

SecretKey readSecretKeyFile(const std::filesystem::path& path);
PublicKey readPublicKeyFile(const std::filesystem::path& path);

std::string keyFileText(const std::uint8_t* key, std::size_t size);
