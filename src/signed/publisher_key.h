#pragma once

#include <array>
#include <cstdint>

#include "signed/signed_file.h"

// The one key that every signed file of this build must be signed with; chosen
// when the build is configured and never replaceable at run time.
extern const std::array<std::uint8_t, publicKeySize> publisherPublicKey;
