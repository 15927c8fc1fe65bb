// The bundle reader and extraction, from payload bytes to files in a scratch
// folder: no input may crash, hang, or write outside the destination.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "bundle/bundle_reader.h"
#include "bundle/extract_bundle.h"
#include "declared_sizes.h"

namespace fs = std::filesystem;

namespace {

// One scratch folder per process, removed when the process ends normally.
struct ScratchFolder {
    ScratchFolder() : path(fs::temp_directory_path() / ("fuzz-bundle-reader-" + std::to_string(getpid())))
    {
        fs::create_directories(path);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

const fs::path& scratch()
{
    static const ScratchFolder folder;
    return folder.path;
}

bool anyEntryDeclaresTooMuch(const nlohmann::json& bundle)
{
    for (const nlohmann::json& entry : bundleEntries(bundle)) {
        if (!entry.is_object()) continue;
        const auto data = entry.find("d");
        if (data == entry.end() || !data->is_binary()) continue;
        const std::vector<std::uint8_t>& bytes = data->get_binary();
        if (declaresTooMuch(std::span<const std::uint8_t>(bytes))) return true;
    }
    return false;
}

// Only the bundle file and the destination may be found in the scratch
// folder afterwards.
void checkNothingEscaped()
{
    for (const fs::directory_entry& item : fs::directory_iterator(scratch())) {
        const fs::path name = item.path().filename();
        if (name != "setup.pak" && name != "destination") std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> payload(data, size);
    try {
        if (anyEntryDeclaresTooMuch(readBundle(payload))) return -1;
    } catch (const std::exception&) {
        // Not a bundle: extraction must say so as well.
    }

    const fs::path bundle = scratch() / "setup.pak";
    const fs::path destination = scratch() / "destination";
    std::ofstream(bundle, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                    static_cast<std::streamsize>(size));
    try {
        extractBundle(destination, bundle, [](float fraction, const std::string&) {
            if (!(fraction >= 0.0f && fraction < 1.0f)) std::abort();
        });
    } catch (const std::exception&) {
        // Every failure is an exception with a text for the user.
    }
    checkNothingEscaped();
    fs::remove_all(destination);
    return 0;
}
