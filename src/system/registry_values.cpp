/*
 * Turns registry values into one byte block and reads it back. The block is a fixed ASCII header,
 * then for each value: the name length in UTF-16 units, the name as little-endian units, the type,
 * the data length and the raw data, each number 4 bytes little-endian. Decoding walks the block
 * with Reader, and a wrong header or any short read rejects the whole block.
 */
#include "system/registry_values.h"

#include <string_view>

namespace {

constexpr std::string_view header = "SetupRegistryValues1";

void appendNumber(std::vector<std::uint8_t>& bytes, std::uint32_t number)
{
    // Lowest byte first: 0x01020304 is written as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(number >> shift));
}

// Reads from the front of `rest`, which shrinks as it goes; every read is
// checked against what is left.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

    bool atEnd() const { return rest_.empty(); }

    std::optional<std::uint32_t> number()
    {
        if (rest_.size() < 4) return std::nullopt;
        std::uint32_t value = 0;
        // Reads the four bytes from the last down, so the first byte ends up lowest, matching
        // appendNumber.
        for (int i = 3; i >= 0; --i) value = (value << 8) | rest_[static_cast<std::size_t>(i)];
        rest_ = rest_.subspan(4);
        return value;
    }

    std::optional<std::span<const std::uint8_t>> take(std::uint64_t size)
    {
        if (size > rest_.size()) return std::nullopt;
        const std::span<const std::uint8_t> taken = rest_.first(static_cast<std::size_t>(size));
        rest_ = rest_.subspan(static_cast<std::size_t>(size));
        return taken;
    }

private:
    std::span<const std::uint8_t> rest_;
};

}  // namespace

std::vector<std::uint8_t> encodeRegistryValues(const std::vector<RegistryValue>& values)
{
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    for (const RegistryValue& value : values) {
        // The count is in UTF-16 units, not bytes; the name takes twice as many bytes.
        appendNumber(bytes, static_cast<std::uint32_t>(value.name.size()));
        for (const wchar_t unit : value.name) {
            bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
        }
        appendNumber(bytes, value.type);
        appendNumber(bytes, static_cast<std::uint32_t>(value.data.size()));
        bytes.insert(bytes.end(), value.data.begin(), value.data.end());
    }
    return bytes;
}

std::optional<std::vector<RegistryValue>> decodeRegistryValues(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < header.size() || std::string_view(reinterpret_cast<const char*>(bytes.data()), header.size()) != header)
        return std::nullopt;
    Reader reader(bytes.subspan(header.size()));
    std::vector<RegistryValue> values;
    // A block holding only the header decodes to an empty list, not a failure.
    while (!reader.atEnd()) {
        RegistryValue value;
        const std::optional<std::uint32_t> nameLength = reader.number();
        if (!nameLength) return std::nullopt;
        // Widened to 64 bits before doubling, so a length near 2^32 cannot wrap and slip past the
        // size check.
        const auto name = reader.take(std::uint64_t{*nameLength} * 2);
        if (!name) return std::nullopt;
        for (std::size_t i = 0; i < name->size(); i += 2)
            value.name += static_cast<wchar_t>((*name)[i] | ((*name)[i + 1] << 8));
        const std::optional<std::uint32_t> type = reader.number();
        // The data length is read only when the type was, so one missing number fails the value.
        const std::optional<std::uint32_t> dataLength = type ? reader.number() : std::nullopt;
        if (!dataLength) return std::nullopt;
        const auto data = reader.take(*dataLength);
        if (!data) return std::nullopt;
        value.type = *type;
        value.data.assign(data->begin(), data->end());
        values.push_back(std::move(value));
    }
    return values;
}
