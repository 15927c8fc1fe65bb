#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/byte_source.h"
#include "hydrogen/hydrogen.h"
#include "signed/signed_file.h"

// The signature check of a signed file made while its bytes pass by once, in
// order, as the file is copied or downloaded: the same result as taking the
// trailer off the finished file and checking the rest, without reading the
// file again. Since any byte may turn out to be one of the last 64, the
// check always holds the latest 64 bytes back and hashes only what came
// before them.
struct StreamedCheck {
    hydro_sign_state state{};
    std::string context;
    std::array<std::uint8_t, signatureSize> heldBack{};  // the last bytes seen, oldest first
    std::size_t heldBackSize = 0;
    std::uint64_t bytesSeen = 0;
    // Bytes arrived at an offset other than the end or the start of what
    // was seen: the check no longer knows the file and never verifies.
    bool lostTrack = false;
};

// Throws HydrogenError for a context that is not 8 bytes.
StreamedCheck startStreamedCheck(const std::string& context);

// The next bytes of the file.
void feedStreamedCheck(StreamedCheck& check, std::span<const std::uint8_t> bytes);

// Bytes written into the file at `offset`: at 0 the file starts over (and
// the check with it, even with no bytes); at the end of what was seen they
// continue it.
void feedStreamedCheckAt(StreamedCheck& check, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// A source that feeds the check with every byte read through it. The check
// must outlive the source.
ByteSource checkedWhileRead(ByteSource source, StreamedCheck& check);

// Ends the check: `signature` receives the file's last 64 bytes (all zero
// bytes when it has fewer), and the result tells whether they sign the rest
// with the check's context and `publicKey`. A file shorter than a signature
// never verifies.
bool finishStreamedCheck(StreamedCheck& check, const std::uint8_t* publicKey, Signature& signature);
