#pragma once

// The LZMA encoder behind every file entry, fed piece by piece.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "bundle/bundle_writer.h"

// Fills the buffer with the next bytes (at most size) and says how many; 0
// at the end. May throw: the encoding stops and the exception goes on.
using EntryInput = std::function<std::size_t(std::uint8_t* buffer, std::size_t size)>;

// Receives the entry data in order, a piece at a time. May throw: the
// encoding stops and the exception goes on.
using EntryOutput = std::function<void(std::span<const std::uint8_t>)>;

// Told, every few dozen kilobytes, how many bytes of the input are encoded
// so far. May throw: the encoding stops and the exception goes on.
using EncodingProgress = std::function<void(std::uint64_t encoded)>;

// An LZMA encoder kept from one entry to the next. Its window and match
// tables are most of the work of starting an entry: an entry whose
// dictionary is the size of the one before reuses them instead of
// allocating them again (and having the system hand out and clear their
// pages again). Every entry starts from the same state all the same, so the
// bytes do not depend on what the encoder did before.
class EntryEncoder {
public:
    EntryEncoder();
    ~EntryEncoder();
    EntryEncoder(const EntryEncoder&) = delete;
    EntryEncoder& operator=(const EntryEncoder&) = delete;

    void* handle() const { return handle_; }

private:
    void* handle_;
};

// Gives `output` the entry data of the sizeOfInput bytes that `input`
// yields (see encodeEntryData). The dictionary is sized for sizeOfInput
// unless one is given. The encoder reads ahead by up to its dictionary, so
// the progress (not the reads) tells how far the work has come.
void encodeEntryInput(EntryEncoder& encoder, std::uint64_t sizeOfInput, const EntryInput& input, EntrySize size,
                      const EntryOutput& output, std::uint32_t dictionarySize = 0,
                      const EncodingProgress& progress = {});
