#include "bundle/bundle_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <limits>
#include <new>
#include <stdexcept>

#include "LzmaEnc.h"
#include "bundle/entry_decoding.h"
#include "bundle/entry_names.h"
#include "bundle/file_bytes.h"
#include "common/path_text.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void* allocateForEncoder(void*, std::size_t size) { return std::malloc(size); }
void freeForEncoder(void*, void* address) { std::free(address); }
ISzAlloc encoderAllocator{allocateForEncoder, freeForEncoder};

// The SDK's stream interfaces hand the callbacks a pointer to the interface
// record, which is therefore the first member of each of these.
struct MemoryInput {
    ISeqInStream stream;
    std::span<const std::uint8_t> rest;
};

SRes readMemoryInput(void* self, void* buffer, std::size_t* size)
{
    auto* input = reinterpret_cast<MemoryInput*>(self);
    const std::size_t count = std::min(*size, input->rest.size());
    if (count != 0) std::memcpy(buffer, input->rest.data(), count);
    input->rest = input->rest.subspan(count);
    *size = count;
    return SZ_OK;
}

struct VectorOutput {
    ISeqOutStream stream;
    std::vector<std::uint8_t>* bytes;
};

std::size_t writeVectorOutput(void* self, const void* buffer, std::size_t size)
{
    auto* output = reinterpret_cast<VectorOutput*>(self);
    const auto* first = static_cast<const std::uint8_t*>(buffer);
    output->bytes->insert(output->bytes->end(), first, first + size);
    return size;
}

void checkEncoder(SRes result)
{
    if (result == SZ_ERROR_MEM) throw std::bad_alloc();
    if (result != SZ_OK) throw std::runtime_error("the LZMA encoder failed (code " + std::to_string(result) + ")");
}

class Encoder {
public:
    Encoder() : handle_(LzmaEnc_Create(&encoderAllocator))
    {
        if (handle_ == nullptr) throw std::bad_alloc();
    }
    ~Encoder() { LzmaEnc_Destroy(handle_, &encoderAllocator, &encoderAllocator); }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    CLzmaEncHandle handle() const { return handle_; }

private:
    CLzmaEncHandle handle_;
};

// Setup writes whatever the folder held; names it would refuse (or read
// differently on Windows, where "\" separates folders) are refused here.
void checkPackableName(const std::string& name)
{
    if (!isSafeEntryName(name) || name.find('\\') != std::string::npos)
        throw std::runtime_error(name + ": Setup cannot write a file or folder of this name");
}

// The stream failure alone says nothing of the file.
std::vector<std::uint8_t> readPackedFile(const fs::path& folder, const std::string& name)
{
    try {
        return readFileBytes(folder / pathFromUtf8(name));
    } catch (const std::ios_base::failure&) {
        throw std::runtime_error(name + ": cannot be read");
    }
}

}  // namespace

std::vector<std::uint8_t> encodeEntryData(std::span<const std::uint8_t> bytes, EntrySize size,
                                          std::uint32_t dictionarySize)
{
    Encoder encoder;
    CLzmaEncProps properties;
    LzmaEncProps_Init(&properties);
    // A small file gets a small dictionary, which is what an unknown-size
    // entry costs Setup to decode.
    properties.reduceSize = static_cast<UInt32>(std::min<std::size_t>(bytes.size(), std::numeric_limits<UInt32>::max()));
    properties.dictSize = dictionarySize;
    properties.writeEndMark = size == EntrySize::unknown ? 1 : 0;
    checkEncoder(LzmaEnc_SetProps(encoder.handle(), &properties));

    std::vector<std::uint8_t> data(entryHeaderSize);
    SizeT propertiesSize = entryPropertiesSize;
    checkEncoder(LzmaEnc_WriteProperties(encoder.handle(), data.data(), &propertiesSize));
    const std::uint64_t declared = size == EntrySize::known ? bytes.size() : unknownUncompressedSize;
    for (std::size_t i = 0; i < 8; ++i) data[entryPropertiesSize + i] = static_cast<std::uint8_t>(declared >> (8 * i));

    MemoryInput input{{readMemoryInput}, bytes};
    VectorOutput output{{writeVectorOutput}, &data};
    checkEncoder(LzmaEnc_Encode(encoder.handle(), &output.stream, &input.stream, nullptr, &encoderAllocator,
                                &encoderAllocator));
    return data;
}

json directoryEntry(const std::string& name) { return {{"n", name}, {"t", "d"}}; }

json fileEntry(const std::string& name, std::span<const std::uint8_t> bytes, EntrySize size)
{
    return {{"n", name}, {"t", "f"}, {"d", json::binary(encodeEntryData(bytes, size))}};
}

std::vector<std::uint8_t> bundlePayload(json entries, const std::string& version)
{
    return json::to_cbor(json{{"files", std::move(entries)}, {"version", version}});
}

std::vector<std::uint8_t> packFolder(const fs::path& folder, const PackOptions& options)
{
    if (!fs::is_directory(folder)) throw std::runtime_error(pathToUtf8(folder) + " is not a folder");

    std::vector<std::string> folders;
    std::vector<std::string> files;
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(folder)) {
        const std::u8string relative = item.path().lexically_relative(folder).generic_u8string();
        const std::string name(relative.begin(), relative.end());
        checkPackableName(name);
        // A link to a folder is not followed: it could lead out of the
        // folder, or round in a circle.
        if (item.is_symlink() && item.is_directory())
            throw std::runtime_error(name + ": links to folders are not packed");
        if (item.is_directory())
            folders.push_back(name);
        else if (item.is_regular_file())
            files.push_back(name);
        else
            throw std::runtime_error(name + ": neither a file nor a folder");
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());

    json entries = json::array();
    for (const std::string& name : folders) entries.push_back(directoryEntry(name));
    for (const std::string& name : files) entries.push_back(fileEntry(name, readPackedFile(folder, name), options.size));
    return bundlePayload(std::move(entries), options.version);
}
