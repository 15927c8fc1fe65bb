#include "bundle/bundle_reader.h"

#include <stdexcept>

using nlohmann::json;

namespace {

const char* const invalidFormat = "Invalid bundle file format";

// A bundle nests three deep (map, "files" array, entry map). The CBOR reader
// recurses once per level, so a payload of nothing but nested arrays would
// exhaust the stack of the extraction thread long before it ran out of
// bytes; such an item is refused as not being a bundle.
constexpr int maxNesting = 64;

// The library's own DOM builder (strings, byte strings, parse errors raised
// as its exceptions), with a guard on the depth of maps and arrays.
class NestingLimitedBuilder {
public:
    explicit NestingLimitedBuilder(json& result) : builder_(result, true) {}

    bool tooDeep() const { return tooDeep_; }

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) { return builder_.number_float(value, text); }
    bool string(json::string_t& value) { return builder_.string(value); }
    bool binary(json::binary_t& value) { return builder_.binary(value); }
    bool key(json::string_t& value) { return builder_.key(value); }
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
        tooDeep_ = ++depth_ > maxNesting;
        return !tooDeep_;
    }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    int depth_ = 0;
    bool tooDeep_ = false;
};

}  // namespace

json readBundle(std::span<const std::uint8_t> payload)
{
    json bundle;
    NestingLimitedBuilder builder(bundle);
    // Strict: the item must end exactly where the payload ends. The CBOR
    // reader of this form raises an error for any tag.
    const bool complete = json::sax_parse(payload.data(), payload.data() + payload.size(), &builder,
                                          json::input_format_t::cbor, true);
    if (!complete || builder.tooDeep()) throw std::runtime_error(invalidFormat);
    // "files" must be an array: the library would iterate a string or a map
    // as if it were one, and "entries" would then be whatever it held.
    if (!bundle.is_object() || !bundle.contains("files") || !bundle.contains("version") ||
        !bundle.at("files").is_array())
        throw std::runtime_error(invalidFormat);
    return bundle;
}

BundleEntry readBundleEntry(const json& entry, std::size_t position)
{
    if (entry.is_object() && (!entry.contains("n") || !entry.contains("t")))
        throw std::runtime_error("Invalid bundle entry at position " + std::to_string(position));

    BundleEntry result;
    // at() and get() raise the library's type error for an entry that is
    // not a map and for a name or kind that is not a text string.
    result.name = entry.at("n").get<std::string>();
    result.kindText = entry.at("t").get<std::string>();
    if (!result.name.empty() && result.name.front() == '/') result.name.erase(0, 1);
    result.kind = result.kindText == "d"   ? EntryKind::directory
                  : result.kindText == "f" ? EntryKind::file
                                           : EntryKind::other;
    if (const auto data = entry.find("d"); data != entry.end() && data->is_binary()) result.data = &*data;
    return result;
}
