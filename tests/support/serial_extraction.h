#pragma once

// The reference that streaming extraction is held to: the whole-bundle
// extraction it replaced, which read the payload whole, parsed it into one
// tree, and only then created the destination and worked through the
// entries one by one. Tests and the fuzz target compare the two.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

struct SerialOutcome {
    std::string failure;      // the exception's text; empty on success
    bool failedEarly = false;  // in the bytes or format of the bundle, before any entry was looked at
};

SerialOutcome extractSerially(const std::filesystem::path& destination, std::span<const std::uint8_t> payload,
                              const std::function<void(float, const std::string&)>& progress = {});
