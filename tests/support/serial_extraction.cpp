/*
 * Reproduces whole-bundle extraction so streaming can be compared with it. The CBOR payload is
 * parsed into one JSON tree through a builder that limits nesting and counts top-level "files"
 * keys. The tree's shape is checked, and only then is the destination created and each entry
 * written in order. Parse failures come back as early and entry failures as late, each with the
 * exception's text.
 */
#include "serial_extraction.h"

#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "bundle/bundle_reader.h"
#include "bundle/entry_names.h"
#include "bundle/file_bytes.h"
#include "bundle/file_entry.h"
#include "common/path_text.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Containers may nest 64 levels deep; the 65th level fails the parse.
constexpr int maxNesting = 64;

// The library's tree builder with the nesting limit. It also counts the
// top-level keys "files": the streaming reader refuses a bundle that names
// "files" twice, where the tree kept the last one.
class LimitedBuilder {
public:
    // The second argument lets the library's builder throw its parse errors, which extractSerially
    // reports as early failures.
    explicit LimitedBuilder(json& result) : builder_(result, true) {}

    bool tooDeep() const { return tooDeep_; }
    int filesKeys() const { return filesKeys_; }

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) { return builder_.number_float(value, text); }
    bool string(json::string_t& value) { return builder_.string(value); }
    bool binary(json::binary_t& value) { return builder_.binary(value); }
    bool key(json::string_t& value)
    {
        // Depth 1 is inside the outermost container, so only keys of the top-level object are
        // counted, never a nested "files".
        if (depth_ == 1 && value == "files") ++filesKeys_;
        return builder_.key(value);
    }
    bool start_object(std::size_t size) { return enter() && builder_.start_object(size); }
    bool end_object() { --depth_; return builder_.end_object(); }
    bool start_array(std::size_t size) { return enter() && builder_.start_array(size); }
    bool end_array() { --depth_; return builder_.end_array(); }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error)
    {
        return builder_.parse_error(position, token, error);
    }

private:
    bool enter()
    {
        // Returning false ends sax_parse at once, so the flag keeps the value that stopped it.
        tooDeep_ = ++depth_ > maxNesting;
        return !tooDeep_;
    }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    int depth_ = 0;
    bool tooDeep_ = false;
    int filesKeys_ = 0;
};

json parseWhole(std::span<const std::uint8_t> payload)
{
    json bundle;
    LimitedBuilder builder(bundle);
    // Strict parsing makes any bytes left after the first CBOR item fail the parse.
    const bool complete = json::sax_parse(payload.data(), payload.data() + payload.size(), &builder,
                                          json::input_format_t::cbor, true);
    if (!complete || builder.tooDeep() || builder.filesKeys() > 1) throw std::runtime_error("Invalid bundle file format");
    // Apart from this, "version" may hold any type; nothing else about the top level is checked.
    if (!bundle.is_object() || !bundle.contains("files") || !bundle.contains("version") ||
        !bundle.at("files").is_array())
        throw std::runtime_error("Invalid bundle file format");
    return bundle;
}

BundleEntry entryOf(const json& entry, std::size_t position)
{
    // A non-object entry passes this check; at() on it then throws the library's type error, and
    // extraction stops there.
    if (entry.is_object() && (!entry.contains("n") || !entry.contains("t")))
        throw std::runtime_error("Invalid bundle entry at position " + std::to_string(position));
    BundleEntry result;
    result.name = entry.at("n").get<std::string>();
    result.kindText = entry.at("t").get<std::string>();
    // Only one leading slash is dropped: "/a" becomes "a", and "//a" becomes "/a".
    if (!result.name.empty() && result.name.front() == '/') result.name.erase(0, 1);
    result.kind = result.kindText == "d"   ? EntryKind::directory
                  : result.kindText == "f" ? EntryKind::file
                                           : EntryKind::other;
    // Data that is missing or not a CBOR byte string is ignored here rather than treated as an
    // error.
    if (const auto data = entry.find("d"); data != entry.end() && data->is_binary()) result.data = data->get_binary();
    return result;
}

void report(const std::function<void(float, const std::string&)>& progress, float fraction, const std::string& text)
{
    if (progress) progress(fraction, text);
}

void extractEntries(const fs::path& destination, const json& bundle,
                    const std::function<void(float, const std::string&)>& progress)
{
    report(progress, 0.1f, "Creating extraction directory...");
    fs::create_directories(destination);
    const json& entries = bundle.at("files");
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const BundleEntry entry = entryOf(entries[position], position);
        // With 4 entries, entry 0 reports 0.1 and entry 2 reports 0.55; a final 1.0 is never
        // reported.
        const float fraction =
            static_cast<float>(position) / static_cast<float>(entries.size()) * 0.9f + 0.1f;
        // Kinds other than "d" and "f" are passed over without any progress message.
        if (entry.kind == EntryKind::directory) {
            const fs::path target = entryTargetPath(destination, entry.name);
            report(progress, fraction, "Creating directory: " + entry.name);
            fs::create_directories(target);
        } else if (entry.kind == EntryKind::file) {
            runFileEntrySteps(entry.name, [&] {
                const fs::path target = entryTargetPath(destination, entry.name);
                report(progress, fraction, "Extracting: " + entry.name);
                const std::vector<std::uint8_t> bytes = fileEntryBytes(entry);
                fs::create_directories(target.parent_path());
                // Any result other than writeSucceeded stops extraction with that code in the
                // message; files already written stay on disk.
                const int written = writeFileBytes(target, bytes);
                if (written != writeSucceeded)
                    throw std::runtime_error("Failed to write file: " + pathToUtf8(target) + " (Error code: " +
                                             std::to_string(written) + ")");
            });
        }
    }
}

}  // namespace

SerialOutcome extractSerially(const fs::path& destination, std::span<const std::uint8_t> payload,
                              const std::function<void(float, const std::string&)>& progress)
{
    // Both opening messages are sent before parsing, so even a payload that fails at once reports
    // 0 and then 0.05.
    report(progress, 0.0f, "Reading bundle file...");
    report(progress, 0.05f, "Parsing bundle...");
    json bundle;
    try {
        bundle = parseWhole(payload);
    } catch (const std::exception& error) {
        // Early failure: nothing exists on disk yet, because the destination is only created in
        // extractEntries.
        return {error.what(), true};
    }
    try {
        extractEntries(destination, bundle, progress);
    } catch (const std::exception& error) {
        // Late failure: the destination and earlier entries may already exist.
        return {error.what(), false};
    }
    return {};
}
