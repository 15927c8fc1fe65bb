// The bundle reader and extraction, from payload bytes to files in a scratch
// folder: no input may crash, hang, or write outside the destination, and
// streaming extraction on several threads must fail with the same text as
// the whole-bundle extraction it replaced, and leave the same tree wherever
// that one got as far as the entries; where it did not, the same tree as
// streaming on one thread.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "bundle/bundle_reader.h"
#include "bundle/extract_bundle.h"
#include "declared_sizes.h"
#include "serial_extraction.h"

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

bool anyEntryDeclaresTooMuch(std::span<const std::uint8_t> payload)
{
    bool tooMuch = false;
    BundleHandlers handlers;
    handlers.entry = [&](std::size_t, EntryFields&& fields) {
        if (fields.data && declaresTooMuch(*fields.data)) tooMuch = true;
    };
    try {
        readBundle(memorySource(payload), handlers);
    } catch (const std::exception&) {
        // Not a bundle: extraction must say so as well.
    }
    return tooMuch;
}

// Only the destination may be found in the scratch folder afterwards.
void checkNothingEscaped()
{
    for (const fs::directory_entry& item : fs::directory_iterator(scratch())) {
        if (item.path().filename() != "destination") std::abort();
    }
}

// Every file and folder below `folder` with the contents of the files.
std::vector<std::pair<std::string, std::string>> treeOf(const fs::path& folder)
{
    std::vector<std::pair<std::string, std::string>> tree;
    if (!fs::exists(folder)) return tree;
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(folder)) {
        std::string contents = "folder";
        if (item.is_regular_file()) {
            std::ifstream file(item.path(), std::ios::binary);
            contents = "file " + std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        tree.emplace_back(item.path().lexically_relative(folder).string(), contents);
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

std::string streamedFailure(const fs::path& destination, std::span<const std::uint8_t> payload, unsigned threads)
{
    float last = 0.0f;
    try {
        extractBundle(destination, memorySource(payload), [&](float fraction, const std::string&) {
            if (!(fraction >= last && fraction < 1.0f)) std::abort();
            last = fraction;
        }, ExtractionOptions{threads});
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> payload(data, size);
    if (anyEntryDeclaresTooMuch(payload)) return -1;

    // One destination for every extraction: failure texts may name it.
    const fs::path destination = scratch() / "destination";
    const SerialOutcome expected = extractSerially(destination, payload);
    const auto expectedTree = treeOf(destination);
    fs::remove_all(destination);

    if (streamedFailure(destination, payload, 2) != expected.failure) std::abort();
    const auto tree = treeOf(destination);
    if (expected.failedEarly) {
        fs::remove_all(destination);
        if (streamedFailure(destination, payload, 1) != expected.failure) std::abort();
        if (treeOf(destination) != tree) std::abort();
    } else if (tree != expectedTree) {
        std::abort();
    }

    checkNothingEscaped();
    fs::remove_all(destination);
    return 0;
}
