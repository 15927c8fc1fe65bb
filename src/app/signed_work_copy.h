#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "signed/signed_file.h"

using Signature = std::array<std::uint8_t, signatureSize>;

// Takes the signature off a work copy (never a source file: the copy is
// shortened to its payload) into `signature`, which starts as zero bytes, and
// checks the payload with `context` against the publisher's key. A copy that
// cannot be opened for the check counts as not verified: its content is
// unproven either way, and the caller already knows how to stop on that.
bool checkSignedWorkCopy(const std::filesystem::path& workCopy, const char* context, Signature& signature);
