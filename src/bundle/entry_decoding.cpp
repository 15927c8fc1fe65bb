#include "bundle/entry_decoding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "LzmaDec.h"

namespace {

constexpr std::size_t passSize = 64 * 1024;

void* allocateForDecoder(void*, std::size_t size) { return std::malloc(size); }
void freeForDecoder(void*, void* address) { std::free(address); }
ISzAlloc decoderAllocator{allocateForDecoder, freeForDecoder};

std::uint64_t declaredSize(std::span<const std::uint8_t> data)
{
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < 8; ++i) size |= std::uint64_t{data[entryPropertiesSize + i]} << (8 * i);
    return size;
}

// Owns the probability tables and the dictionary that LzmaDec_Allocate made.
class StreamDecoder {
public:
    StreamDecoder() { LzmaDec_Construct(&state_); }
    ~StreamDecoder() { LzmaDec_Free(&state_, &decoderAllocator); }
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    CLzmaDec& state() { return state_; }

private:
    CLzmaDec state_;
};

// Decodes a stream of unknown size in passes of up to 64 KiB, handing each
// pass's bytes to `take` in order. Returns the status.
int decodeInPasses(std::span<const std::uint8_t> data,
                   const std::function<void(const std::uint8_t* bytes, std::size_t count)>& take)
{
    if (data.size() < entryHeaderSize) return entryStatusHeaderIncomplete;

    StreamDecoder decoder;
    CLzmaDec& state = decoder.state();
    const SRes allocated = LzmaDec_Allocate(&state, data.data(), entryPropertiesSize, &decoderAllocator);
    if (allocated != SZ_OK) return allocated;

    std::vector<std::uint8_t> pass(passSize);
    LzmaDec_Init(&state);
    // Never a null pointer, even with no input left: the decoder copies from it.
    const std::uint8_t* input = data.data() + entryHeaderSize;
    std::size_t inputLeft = data.size() - entryHeaderSize;

    for (;;) {
        std::size_t filled = 0;
        std::size_t consumedInPass = 0;
        SRes callResult = SZ_OK;
        ELzmaStatus lzmaStatus = LZMA_STATUS_NOT_SPECIFIED;
        for (;;) {
            if (state.dicPos == state.dicBufSize) state.dicPos = 0;
            const SizeT start = state.dicPos;
            const SizeT limit = std::min<SizeT>(state.dicBufSize, start + (passSize - filled));
            SizeT consumed = inputLeft;
            callResult = LzmaDec_DecodeToDic(&state, limit, input, &consumed, LZMA_FINISH_ANY, &lzmaStatus);
            const SizeT produced = state.dicPos - start;
            std::memcpy(pass.data() + filled, state.dic + start, produced);
            filled += produced;
            input += consumed;
            inputLeft -= consumed;
            consumedInPass += consumed;
            if (callResult != SZ_OK || produced == 0 || filled == passSize) break;
        }
        take(pass.data(), filled);
        if (callResult != SZ_OK) return callResult;
        if (consumedInPass == 0 && filled == 0) {
            // Without a size the end marker is the only proof that the
            // stream is complete.
            return lzmaStatus == LZMA_STATUS_FINISHED_WITH_MARK ? SZ_OK : SZ_ERROR_DATA;
        }
    }
}

}  // namespace

DecodedEntry decodeEntryData(std::span<const std::uint8_t> data)
{
    if (data.size() < entryHeaderSize) return {entryStatusHeaderIncomplete, {}};
    const std::uint64_t size = declaredSize(data);
    if (size == unknownUncompressedSize) return decodeUnknownSize(data);

    // The declared size is the publisher's word; a size this process cannot
    // hold is an allocation failure like any other, not a length error.
    DecodedEntry result;
    if (size > result.bytes.max_size()) throw std::bad_alloc();
    result.bytes.resize(size);

    // LzmaDecode is the one-call form: the output buffer is the dictionary,
    // the decoder stops at the declared size (or an earlier end marker), and
    // an input that runs out first gives SZ_ERROR_INPUT_EOF.
    SizeT produced = result.bytes.size();
    SizeT consumed = data.size() - entryHeaderSize;
    ELzmaStatus lzmaStatus = LZMA_STATUS_NOT_SPECIFIED;
    result.status = LzmaDecode(result.bytes.data(), &produced, data.data() + entryHeaderSize, &consumed, data.data(),
                               entryPropertiesSize, LZMA_FINISH_ANY, &lzmaStatus, &decoderAllocator);
    result.bytes.resize(produced);
    return result;
}

DecodedEntry decodeUnknownSize(std::span<const std::uint8_t> data)
{
    DecodedEntry result;
    result.status = decodeInPasses(data, [&result](const std::uint8_t* bytes, std::size_t count) {
        result.bytes.insert(result.bytes.end(), bytes, bytes + count);
    });
    return result;
}

std::optional<std::uint64_t> declaredEntrySize(std::span<const std::uint8_t> data)
{
    if (data.size() < entryHeaderSize) return std::nullopt;
    const std::uint64_t size = declaredSize(data);
    if (size == unknownUncompressedSize) return std::nullopt;
    return size;
}

std::uint64_t decodedEntrySize(std::span<const std::uint8_t> data)
{
    if (data.size() < entryHeaderSize) return 0;
    const std::uint64_t size = declaredSize(data);
    if (size != unknownUncompressedSize) return size;
    std::uint64_t counted = 0;
    decodeInPasses(data, [&counted](const std::uint8_t*, std::size_t count) { counted += count; });
    return counted;
}
