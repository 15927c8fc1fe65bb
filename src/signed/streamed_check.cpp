/*
 * Checks a signed file's signature while its bytes pass by once. startStreamedCheck starts the
 * hash for a context. feedStreamedCheck keeps the latest 64 bytes in a holdback and hashes only
 * the bytes pushed out of it. feedStreamedCheckAt restarts the check at offset 0 or marks it lost
 * for an offset that does not continue the stream. checkedWhileRead feeds the check from a reader.
 * finishStreamedCheck takes the holdback as the signature and finishes the check. Every call
 * changes the one StreamedCheck, so bytes must arrive in file order.
 */
#include "signed/streamed_check.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The hash is not updated for zero bytes, which happen often here: an empty holdback, exactly 64
// new bytes, or no overflow.
void hash(StreamedCheck& check, const std::uint8_t* bytes, std::size_t size)
{
    if (size > 0) hydro_sign_update(&check.state, bytes, size);
}

}  // namespace

StreamedCheck startStreamedCheck(const std::string& context)
{
    if (context.size() != hydro_sign_CONTEXTBYTES)
        throw HydrogenError("Context must be exactly " + std::to_string(hydro_sign_CONTEXTBYTES) + " bytes");
    StreamedCheck check;
    check.context = context;
    hydro_sign_init(&check.state, context.data());
    return check;
}

void feedStreamedCheck(StreamedCheck& check, std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    check.bytesSeen += bytes.size();
    std::uint8_t* held = check.heldBack.data();
    if (bytes.size() >= signatureSize) {
        // Everything held and all but the last 64 new bytes are payload.
        hash(check, held, check.heldBackSize);
        // For example, with 10 bytes held and 100 fed: the 10 held bytes are hashed, then the
        // first 36 new ones, and the last 64 new bytes become the holdback.
        hash(check, bytes.data(), bytes.size() - signatureSize);
        std::memcpy(held, bytes.data() + bytes.size() - signatureSize, signatureSize);
        check.heldBackSize = signatureSize;
        return;
    }
    // Room for the new bytes is made by hashing the oldest held ones.
    const std::size_t overflow = std::max<std::size_t>(check.heldBackSize + bytes.size(), signatureSize) - signatureSize;
    hash(check, held, overflow);
    std::memmove(held, held + overflow, check.heldBackSize - overflow);
    check.heldBackSize -= overflow;
    std::memcpy(held + check.heldBackSize, bytes.data(), bytes.size());
    check.heldBackSize += bytes.size();
}

void feedStreamedCheckAt(StreamedCheck& check, std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    if (offset == 0) {
        // A fresh check also clears lostTrack and bytesSeen, so a download that starts over can
        // still verify.
        check = startStreamedCheck(check.context);
    } else if (offset != check.bytesSeen) {
        check.lostTrack = true;
    }
    feedStreamedCheck(check, bytes);
}

ByteSource checkedWhileRead(ByteSource source, StreamedCheck& check)
{
    return [source = std::move(source), &check](std::uint8_t* buffer, std::size_t size) {
        const std::size_t got = source(buffer, size);
        // The check sees exactly the bytes handed to the reader, in the same order. If the source
        // throws, nothing is fed.
        feedStreamedCheck(check, {buffer, got});
        return got;
    };
}

bool finishStreamedCheck(StreamedCheck& check, const std::uint8_t* publicKey, Signature& signature)
{
    signature.fill(0);
    if (check.heldBackSize < signatureSize) return false;
    // The trailer is copied even when track was lost, so the caller still receives the file's last
    // 64 bytes.
    std::copy(check.heldBack.begin(), check.heldBack.end(), signature.begin());
    if (check.lostTrack) return false;
    return hydro_sign_final_verify(&check.state, signature.data(), publicKey) == 0;
}
