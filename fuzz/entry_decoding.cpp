// Entry data comes from the package: signed, but decoded by a C decoder that
// must stay inside its buffers whatever the bytes say.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "bundle/entry_decoding.h"
#include "declared_sizes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    if (declaresTooMuch(input)) return -1;
    const DecodedEntry decoded = decodeEntryData(input);

    // A known size is a ceiling: nothing may come out beyond it.
    if (size >= entryHeaderSize) {
        std::uint64_t declared = 0;
        for (int i = 7; i >= 0; --i) declared = declared << 8 | data[entryPropertiesSize + i];
        if (declared != unknownUncompressedSize && decoded.bytes.size() > declared) std::abort();
    }
    if (size < entryHeaderSize && (decoded.status != entryStatusHeaderIncomplete || !decoded.bytes.empty()))
        std::abort();
    return 0;
}
