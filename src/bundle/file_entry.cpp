/*
 * Decodes a file entry's data into its bytes, turning a missing byte string or a nonzero decoder
 * status into errors that name the file.
 */
#include "bundle/file_entry.h"

#include "bundle/entry_decoding.h"

std::vector<std::uint8_t> fileEntryBytes(const BundleEntry& entry)
{
    if (!entry.data) throw std::runtime_error("Unsupported data format in bundle for file: " + entry.name);
    DecodedEntry decoded = decodeEntryData(*entry.data);
    if (decoded.status != 0)
        throw std::runtime_error("Decompression failed for file: " + entry.name + " (Status code: " +
                                 std::to_string(decoded.status) + ")");
    return std::move(decoded.bytes);
}
