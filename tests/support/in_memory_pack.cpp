/*
 * Builds the reference bundle: an entry for every folder, then one for every file read whole,
 * collected into a single JSON array that bundlePayload turns into bytes with the options'
 * version.
 */
#include "in_memory_pack.h"

#include "bundle/file_bytes.h"
#include "common/path_text.h"

std::vector<std::uint8_t> packFolderInMemory(const std::filesystem::path& folder, const PackOptions& options)
{
    const FolderContents contents = listPackableFolder(folder);
    nlohmann::json entries = nlohmann::json::array();
    for (const std::string& name : contents.folders) entries.push_back(directoryEntry(name));
    for (const std::string& name : contents.files)
        entries.push_back(fileEntry(name, readFileBytes(folder / pathFromUtf8(name)), options.size));
    return bundlePayload(std::move(entries), options.version);
}
