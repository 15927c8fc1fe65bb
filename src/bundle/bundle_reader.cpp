#include "bundle/bundle_reader.h"

#include <algorithm>
#include <stdexcept>
#include <string>

using nlohmann::json;

namespace {

const char* const invalidFormat = "Invalid bundle file format";

// A bundle nests three deep (map, "files" array, entry map). The CBOR reader
// recurses once per level, so a payload of nothing but nested arrays would
// exhaust the stack of the extraction thread long before it ran out of
// bytes; such an item is refused as not being a bundle.
constexpr int maxNesting = 64;

// Large enough for the source's reads to be cheap, small beside any entry.
constexpr std::size_t readSize = 256 * 1024;

// The source behind a buffer that the CBOR reader takes byte by byte.
class SourceInput {
public:
    explicit SourceInput(const ByteSource& source) : source_(source), buffer_(readSize) {}

    std::char_traits<char>::int_type next()
    {
        if (next_ == end_ && !refill()) return std::char_traits<char>::eof();
        ++taken_;
        return *next_++;
    }

    // The rest of the source, read and dropped: a read failure behind an
    // error in the bytes outranks that error.
    void drain()
    {
        while (refill()) next_ = end_;
    }

    // Reads the first bytes, if none are waiting, without taking any.
    void prime()
    {
        if (next_ == end_) refill();
    }

    bool readFailed() const { return readFailed_; }

    // How many bytes the reader has taken so far: the offset of the next one.
    std::uint64_t taken() const { return taken_; }

    // Appends up to `count` of the next bytes to `bytes`, as many as the
    // buffer holds or one read brings; returns how many (0 at the end).
    std::size_t takeInto(std::vector<std::uint8_t>& bytes, std::uint64_t count)
    {
        if (next_ == end_ && !refill()) return 0;
        const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - next_));
        bytes.insert(bytes.end(), next_, next_ + taken);
        next_ += taken;
        taken_ += taken;
        return taken;
    }

private:
    bool refill()
    {
        if (ended_) return false;
        std::size_t count = 0;
        try {
            count = source_(buffer_.data(), buffer_.size());
        } catch (...) {
            readFailed_ = true;
            ended_ = true;
            throw;
        }
        ended_ = count == 0;
        next_ = buffer_.data();
        end_ = next_ + count;
        return !ended_;
    }

    const ByteSource& source_;
    std::vector<std::uint8_t> buffer_;
    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    bool ended_ = false;
    bool readFailed_ = false;
    std::uint64_t taken_ = 0;
};

// The input adapter of the JSON library's CBOR reader, which keeps it by value.
struct SourceAdapter {
    using char_type = char;
    SourceInput* input;
    std::char_traits<char>::int_type get_character() { return input->next(); }
};

// The largest maps and arrays that the library's own parse tree can hold:
// a longer declared length is its size error, raised as soon as it is read.
std::size_t maxObjectSize()
{
    static const std::size_t size = json(json::value_t::object).max_size();
    return size;
}

std::size_t maxArraySize()
{
    static const std::size_t size = json(json::value_t::array).max_size();
    return size;
}

// The events of the CBOR reader, turned into the top-level facts and the
// entries of "files", handed on one by one. Nesting counts the open maps and
// arrays: the top-level map's values are read at depth 1, the entries of
// "files" at depth 2 and the values of an entry map at depth 3.
class BundleParser {
public:
    BundleParser(const BundleHandlers& handlers, const SourceInput& input) : handlers_(handlers), input_(input) {}

    bool tooDeep() const { return tooDeep_; }

    bool isBundle() const { return topIsMap_ && filesKeys_ == 1 && filesIsArray_ && hasVersion_; }

    bool null() { return scalar(json::value_t::null); }
    bool boolean(bool) { return scalar(json::value_t::boolean); }
    bool number_integer(json::number_integer_t) { return scalar(json::value_t::number_integer); }
    bool number_unsigned(json::number_unsigned_t) { return scalar(json::value_t::number_unsigned); }
    bool number_float(json::number_float_t, const json::string_t&) { return scalar(json::value_t::number_float); }

    bool string(json::string_t& value)
    {
        EntryField* field = valueBegins(json::value_t::string);
        if (field != nullptr) field->text = std::move(value);
        valueEnds();
        return true;
    }

    bool binary(json::binary_t& value)
    {
        valueBegins(json::value_t::binary);
        if (inEntryMap() && entryKey_ == "d") {
            // The reader has just taken the last byte of the string.
            entry_.dataOffset = input_.taken() - value.size();
            entry_.data = std::move(static_cast<std::vector<std::uint8_t>&>(value));
        }
        valueEnds();
        return true;
    }

    bool key(json::string_t& value)
    {
        if (depth_ == 1 && topIsMap_) topKey_ = std::move(value);
        else if (inEntryMap()) entryKey_ = std::move(value);
        return true;
    }

    bool start_object(std::size_t length) { return containerBegins(json::value_t::object, length); }
    bool start_array(std::size_t length) { return containerBegins(json::value_t::array, length); }

    bool end_object()
    {
        --depth_;
        valueEnds();
        return true;
    }

    bool end_array()
    {
        --depth_;
        if (depth_ == 1 && inFiles_) {
            inFiles_ = false;
            if (handlers_.filesEnd) handlers_.filesEnd(entryCount_);
        }
        valueEnds();
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error)
    {
        throw error;
    }

private:
    static constexpr std::size_t unknownLength = static_cast<std::size_t>(-1);

    // A map or an array begins at the current depth, with `length` items
    // unless its length is indefinite.
    bool containerBegins(json::value_t type, std::size_t length)
    {
        tooDeep_ = depth_ + 1 > maxNesting;
        if (tooDeep_) return false;
        const std::size_t maxLength = type == json::value_t::object ? maxObjectSize() : maxArraySize();
        if (length != unknownLength && length > maxLength)
            throw json::out_of_range::create(
                408, (type == json::value_t::object ? "excessive object size: " : "excessive array size: ") +
                         std::to_string(length),
                nullptr);
        const bool files = type == json::value_t::array && depth_ == 1 && topIsMap_ && topKey_ == "files" &&
                           filesKeys_ == 0;
        valueBegins(type);
        if (depth_ == 0) topIsMap_ = type == json::value_t::object;
        ++depth_;
        if (files) {
            filesIsArray_ = true;
            inFiles_ = true;
            if (handlers_.filesBegin)
                handlers_.filesBegin(length == unknownLength ? std::nullopt : std::optional<std::size_t>(length));
        }
        return true;
    }

    bool inEntryMap() const { return inFiles_ && depth_ == 3 && entry_.type == json::value_t::object; }

    bool scalar(json::value_t type)
    {
        valueBegins(type);
        valueEnds();
        return true;
    }

    // Notes a value that begins at the current depth. Returns the entry
    // field that a text value would fill, if any.
    EntryField* valueBegins(json::value_t type)
    {
        if (depth_ == 1 && topIsMap_) {
            // A second "files" makes the bundle invalid; the count of keys
            // is all that is needed to say so.
            if (topKey_ == "files") ++filesKeys_;
            if (topKey_ == "version") hasVersion_ = true;
        } else if (inFiles_ && depth_ == 2) {
            entry_ = EntryFields{};
            entry_.type = type;
        } else if (inEntryMap()) {
            if (entryKey_ == "n") return &entry_.name.emplace(EntryField{type, {}});
            if (entryKey_ == "t") return &entry_.kind.emplace(EntryField{type, {}});
            if (entryKey_ == "d") entry_.data.reset();
        }
        return nullptr;
    }

    // A scalar has been read, or a map or array closed, at the current depth.
    void valueEnds()
    {
        if (inFiles_ && depth_ == 2) entryEnds();
    }

    void entryEnds()
    {
        const std::size_t position = entryCount_++;
        if (handlers_.entry) handlers_.entry(position, std::move(entry_));
        entry_ = EntryFields{};
    }

    const BundleHandlers& handlers_;
    const SourceInput& input_;
    int depth_ = 0;
    bool tooDeep_ = false;
    bool topIsMap_ = false;
    std::string topKey_;
    int filesKeys_ = 0;
    bool filesIsArray_ = false;
    bool hasVersion_ = false;
    bool inFiles_ = false;
    std::size_t entryCount_ = 0;
    EntryFields entry_;
    std::string entryKey_;
};

using CborReader = nlohmann::detail::binary_reader<json, SourceAdapter, BundleParser>;

// The library's reader copies a byte string one byte at a time, which is
// most of the reading thread's work in a package of compressed files. Its
// byte-string step for this reader takes the bytes a buffer at a time
// instead, leaving the reader's state (the byte count that error messages
// give, the last byte) as the library's own loop would, at the end and at a
// cut alike. The library's members are named as in its 3.11 headers.

// Takes `length` bytes into `result`, keeping the count of bytes read and
// the last byte as the library's own loop does. False when the input ends
// first: the caller then reads past the end as that loop would, and fails.
bool takeByteString(SourceInput& input, std::uint64_t length, json::binary_t& result, std::size_t& charsRead,
                    std::char_traits<char>::int_type& current)
{
    std::uint64_t left = length;
    while (left > 0) {
        const std::size_t taken = input.takeInto(result, left);
        if (taken == 0) return false;
        charsRead += taken;
        current = result.back();
        left -= taken;
    }
    return true;
}

}  // namespace

template <>
template <>
bool CborReader::get_binary<std::uint8_t>(const nlohmann::detail::input_format_t format, const std::uint8_t len,
                                          binary_t& result)
{
    if (takeByteString(*ia.input, len, result, chars_read, current)) return true;
    get();
    return unexpect_eof(format, "binary");
}

template <>
template <>
bool CborReader::get_binary<std::uint16_t>(const nlohmann::detail::input_format_t format, const std::uint16_t len,
                                           binary_t& result)
{
    if (takeByteString(*ia.input, len, result, chars_read, current)) return true;
    get();
    return unexpect_eof(format, "binary");
}

template <>
template <>
bool CborReader::get_binary<std::uint32_t>(const nlohmann::detail::input_format_t format, const std::uint32_t len,
                                           binary_t& result)
{
    if (takeByteString(*ia.input, len, result, chars_read, current)) return true;
    get();
    return unexpect_eof(format, "binary");
}

template <>
template <>
bool CborReader::get_binary<std::uint64_t>(const nlohmann::detail::input_format_t format, const std::uint64_t len,
                                           binary_t& result)
{
    if (takeByteString(*ia.input, len, result, chars_read, current)) return true;
    get();
    return unexpect_eof(format, "binary");
}

namespace {

// Raises the library's type error of reading `field` as a string, the error
// a lookup in a parsed entry gives.
std::string fieldText(EntryField&& field)
{
    if (field.type != json::value_t::string) return json(field.type).get<std::string>();
    return std::move(field.text);
}

}  // namespace

void readBundle(const ByteSource& source, const BundleHandlers& handlers)
{
    SourceInput input(source);
    input.prime();
    if (handlers.started) handlers.started();

    BundleParser parser(handlers, input);
    bool complete = false;
    try {
        // Strict: the item must end exactly where the source ends. The CBOR
        // reader of this form raises an error for any tag.
        complete = CborReader(SourceAdapter{&input}, json::input_format_t::cbor)
                       .sax_parse(json::input_format_t::cbor, &parser, true);
    } catch (...) {
        if (!input.readFailed()) input.drain();
        throw;
    }
    if (!complete) input.drain();
    // "files" must be an array: anything else is not a list of entries.
    if (!complete || !parser.isBundle()) throw std::runtime_error(invalidFormat);
}

BundleEntry readBundleEntry(EntryFields&& fields, std::size_t position)
{
    if (fields.type == json::value_t::object && (!fields.name || !fields.kind))
        throw std::runtime_error("Invalid bundle entry at position " + std::to_string(position));
    // The lookup of "n" in an element that is not a map: the library's type error.
    if (fields.type != json::value_t::object) (void)json(fields.type).at("n");

    BundleEntry result;
    result.name = fieldText(std::move(*fields.name));
    result.kindText = fieldText(std::move(*fields.kind));
    if (!result.name.empty() && result.name.front() == '/') result.name.erase(0, 1);
    result.kind = result.kindText == "d"   ? EntryKind::directory
                  : result.kindText == "f" ? EntryKind::file
                                           : EntryKind::other;
    result.data = std::move(fields.data);
    result.dataOffset = fields.dataOffset;
    return result;
}
