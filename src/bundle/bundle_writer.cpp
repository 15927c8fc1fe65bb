/*
 * Turns files into LZMA entry data and folders into bundles. encodeEntryInput sets up the SDK
 * encoder, writes the entry header through the output, then runs LzmaEnc_Encode with C callback
 * records that forward to the caller's input, output and progress functions, keeping any exception
 * they throw and rethrowing it once the encoder returns. encodeEntryData and fileEntry use it for
 * bytes in memory, and bundlePayload turns a JSON tree of entries into CBOR. listPackableFolder
 * walks and checks a folder, and packFolder gathers writeFolderBundle's output into one vector.
 */
#include "bundle/bundle_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>

#include "LzmaEnc.h"
#include "bundle/entry_decoding.h"
#include "bundle/entry_encoder.h"
#include "bundle/entry_names.h"
#include "common/path_text.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The first argument is ignored, so this one record can serve as both of the encoder's allocators
// in Create, Encode and Destroy.
void* allocateForEncoder(void*, std::size_t size) { return std::malloc(size); }
void freeForEncoder(void*, void* address) { std::free(address); }
ISzAlloc encoderAllocator{allocateForEncoder, freeForEncoder};

// The SDK's stream interfaces hand the callbacks a pointer to the interface
// record, which is therefore the first member of each of these. Exceptions
// must not pass through the encoder's C code: the input keeps the first one
// and reports a read error instead.
struct CallbackInput {
    ISeqInStream stream;
    const EntryInput* input;
    std::exception_ptr failure;
};

// Asks the EntryInput for up to *size bytes and stores the count it returns there; 0 tells the
// encoder the input has ended.
SRes readCallbackInput(void* self, void* buffer, std::size_t* size)
{
    auto* input = reinterpret_cast<CallbackInput*>(self);
    try {
        *size = (*input->input)(static_cast<std::uint8_t*>(buffer), *size);
        return SZ_OK;
    } catch (...) {
        input->failure = std::current_exception();
        *size = 0;
        return SZ_ERROR_READ;
    }
}

struct CallbackProgress {
    ICompressProgress progress;
    const EncodingProgress* callback;
    std::exception_ptr failure;
};

// Only the encoded count is passed on. Any throw, such as PackInterrupted from the writer's
// progress check, becomes SZ_ERROR_PROGRESS, which stops the encoding.
SRes reportCallbackProgress(void* self, UInt64 encoded, UInt64)
{
    auto* progress = reinterpret_cast<CallbackProgress*>(self);
    try {
        (*progress->callback)(encoded);
        return SZ_OK;
    } catch (...) {
        progress->failure = std::current_exception();
        return SZ_ERROR_PROGRESS;
    }
}

struct CallbackOutput {
    ISeqOutStream stream;
    const EntryOutput* output;
    std::exception_ptr failure;
};

// Hands the whole buffer to the EntryOutput; returning fewer bytes than given is how the encoder
// learns the write failed.
std::size_t writeCallbackOutput(void* self, const void* buffer, std::size_t size)
{
    auto* output = reinterpret_cast<CallbackOutput*>(self);
    try {
        (*output->output)({static_cast<const std::uint8_t*>(buffer), size});
        return size;
    } catch (...) {
        output->failure = std::current_exception();
        return 0;  // the encoder stops with a write error
    }
}

// A failed allocation becomes std::bad_alloc, like one in C++ code; any other nonzero code is
// reported with its number.
void checkEncoder(SRes result)
{
    if (result == SZ_ERROR_MEM) throw std::bad_alloc();
    if (result != SZ_OK) throw std::runtime_error("the LZMA encoder failed (code " + std::to_string(result) + ")");
}

// Setup writes whatever the folder held; names it would refuse (or read
// differently on Windows, where "\" separates folders) are refused here.
void checkPackableName(const std::string& name)
{
    if (!isSafeEntryName(name) || name.find('\\') != std::string::npos)
        throw std::runtime_error(name + ": Setup cannot write a file or folder of this name");
}

}  // namespace

EntryEncoder::EntryEncoder() : handle_(LzmaEnc_Create(&encoderAllocator))
{
    if (handle_ == nullptr) throw std::bad_alloc();
}

EntryEncoder::~EntryEncoder() { LzmaEnc_Destroy(handle_, &encoderAllocator, &encoderAllocator); }

// The header is the encoder's property bytes followed by the declared size in 8 little-endian
// bytes, and it is output before any of the stream. With an unknown size the declared value is
// unknownUncompressedSize and the stream carries an end mark.
void encodeEntryInput(EntryEncoder& encoder, std::uint64_t sizeOfInput, const EntryInput& input, EntrySize size,
                      const EntryOutput& output, std::uint32_t dictionarySize, const EncodingProgress& progress)
{
    CLzmaEncProps properties;
    LzmaEncProps_Init(&properties);
    // A small file gets a small dictionary, which is what an unknown-size
    // entry costs Setup to decode.
    properties.reduceSize = static_cast<UInt32>(std::min<std::uint64_t>(sizeOfInput, std::numeric_limits<UInt32>::max()));
    properties.dictSize = dictionarySize;
    properties.writeEndMark = size == EntrySize::unknown ? 1 : 0;
    checkEncoder(LzmaEnc_SetProps(encoder.handle(), &properties));

    std::uint8_t header[entryHeaderSize];
    SizeT propertiesSize = entryPropertiesSize;
    checkEncoder(LzmaEnc_WriteProperties(encoder.handle(), header, &propertiesSize));
    const std::uint64_t declared = size == EntrySize::known ? sizeOfInput : unknownUncompressedSize;
    // For example, a known size of 300 is written as 2c 01 followed by six zero bytes.
    for (std::size_t i = 0; i < 8; ++i) header[entryPropertiesSize + i] = static_cast<std::uint8_t>(declared >> (8 * i));
    output(header);

    CallbackInput callbackInput{{readCallbackInput}, &input, nullptr};
    CallbackOutput callbackOutput{{writeCallbackOutput}, &output, nullptr};
    CallbackProgress callbackProgress{{reportCallbackProgress}, &progress, nullptr};
    // An empty progress function passes a null pointer, so the encoder makes no progress calls.
    const SRes result = LzmaEnc_Encode(encoder.handle(), &callbackOutput.stream, &callbackInput.stream,
                                       progress ? &callbackProgress.progress : nullptr, &encoderAllocator,
                                       &encoderAllocator);
    // A callback's own exception is thrown ahead of the encoder's code, so that the caller sees
    // the real cause rather than a bare read, write or progress error.
    if (callbackInput.failure) std::rethrow_exception(callbackInput.failure);
    if (callbackOutput.failure) std::rethrow_exception(callbackOutput.failure);
    if (callbackProgress.failure) std::rethrow_exception(callbackProgress.failure);
    checkEncoder(result);
}

std::vector<std::uint8_t> encodeEntryData(std::span<const std::uint8_t> bytes, EntrySize size,
                                          std::uint32_t dictionarySize)
{
    // The lambda consumes the span by narrowing the captured reference. The sizes used below are
    // taken before encoding starts, while the span still holds every byte.
    const EntryInput input = [&bytes](std::uint8_t* buffer, std::size_t size) {
        const std::size_t count = std::min(size, bytes.size());
        if (count != 0) std::memcpy(buffer, bytes.data(), count);
        bytes = bytes.subspan(count);
        return count;
    };
    std::vector<std::uint8_t> data;
    // The room covers the header, the input and a margin for data that does not compress, so the
    // vector seldom has to grow.
    data.reserve(entryHeaderSize + bytes.size() + bytes.size() / 64 + 1024);
    const EntryOutput output = [&data](std::span<const std::uint8_t> piece) {
        data.insert(data.end(), piece.begin(), piece.end());
    };
    EntryEncoder encoder;
    encodeEntryInput(encoder, bytes.size(), input, size, output, dictionarySize);
    return data;
}

json directoryEntry(const std::string& name) { return {{"n", name}, {"t", "d"}}; }

json fileEntry(const std::string& name, std::span<const std::uint8_t> bytes, EntrySize size)
{
    return {{"n", name}, {"t", "f"}, {"d", json::binary(encodeEntryData(bytes, size))}};
}

std::vector<std::uint8_t> bundlePayload(json entries, const std::string& version)
{
    // The JSON object orders its keys, so "files" comes before "version", the same order
    // writeFolderBundle writes.
    return json::to_cbor(json{{"files", std::move(entries)}, {"version", version}});
}

FolderContents listPackableFolder(const fs::path& folder)
{
    if (!fs::is_directory(folder)) throw std::runtime_error(pathToUtf8(folder) + " is not a folder");

    FolderContents contents;
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(folder)) {
        // Generic form gives "/" separators on every platform; the UTF-8 code units are copied
        // into a plain string.
        const std::u8string relative = item.path().lexically_relative(folder).generic_u8string();
        const std::string name(relative.begin(), relative.end());
        checkPackableName(name);
        // A link to a folder is not followed: it could lead out of the
        // folder, or round in a circle.
        if (item.is_symlink() && item.is_directory())
            throw std::runtime_error(name + ": links to folders are not packed");
        if (item.is_directory()) {
            contents.folders.push_back(name);
        } else if (item.is_regular_file()) {
            contents.files.push_back(name);
            contents.fileBytes += item.file_size();
        } else {
            throw std::runtime_error(name + ": neither a file nor a folder");
        }
    }
    // Sorting makes the listing, and therefore the bundle's byte order, independent of the order
    // the walk returns items in.
    std::sort(contents.folders.begin(), contents.folders.end());
    std::sort(contents.files.begin(), contents.files.end());
    return contents;
}

std::vector<std::uint8_t> packFolder(const fs::path& folder, const PackOptions& options)
{
    std::vector<std::uint8_t> payload;
    PackSettings settings;
    settings.bundle = options;
    // The returned PackedFile list is discarded. Default settings are used: one compressing thread
    // per processor and no spill folder, so every entry waits in memory.
    writeFolderBundle(folder, listPackableFolder(folder), settings, [&payload](std::span<const std::uint8_t> bytes) {
        payload.insert(payload.end(), bytes.begin(), bytes.end());
    });
    return payload;
}
