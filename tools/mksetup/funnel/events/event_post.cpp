/*
 * Validates a posted metric body in a fixed order: a size limit, a JSON parse that notes repeated
 * top-level keys, the exact set of three members, their types, a 32-bit range for the code, and
 * UTF-8 without NUL for both strings. Each failure returns one PostRefusal at once, and
 * refusalName gives its stored text. isStorableText walks text one sequence at a time through
 * utf8SequenceLength.
 */
#include "funnel/events/event_post.h"

#include <limits>
#include <set>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Decodes one UTF-8 sequence at `at`; its length, or 0 when it is not a
// well-formed sequence (overlong forms, surrogates and values past U+10FFFF
// are not).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    char32_t value = 0;
    // C0 and C1 are excluded as leads because they can only begin overlong forms; F5 and above
    // would exceed U+10FFFF. For C3 A9, the length is 2, the value starts at 3, and (3 << 6) |
    // 0x29 gives 0xE9.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Indexed by length: E0 80 80 decodes to 0, below 0x800, and is refused as overlong; ED A0 80
    // decodes to 0xD800, a surrogate, and is refused too.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

// The names of the top-level object's members, and whether one came twice:
// the parsed value would keep only the last of them.
struct MemberNames {
    std::set<std::string> seen;
    bool repeated = false;
};

}  // namespace

bool isStorableText(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        // NUL is valid UTF-8 but refused; empty text passes.
        if (text[at] == '\0') return false;
        const std::size_t length = utf8SequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

ParsedPost parseEventPost(std::string_view body)
{
    // Checked before parsing, so an oversized body is never parsed.
    if (body.size() > maxEventBodyBytes) return {PostRefusal::tooLarge, {}};

    MemberNames members;
    const json::parser_callback_t noteMembers = [&members](int depth, json::parse_event_t event, json& parsed) {
        // Only depth 1, the top-level object's own keys, is tracked; a failed insert means the key
        // was already seen.
        if (depth == 1 && event == json::parse_event_t::key && !members.seen.insert(parsed.get<std::string>()).second) {
            members.repeated = true;
        }
        // Returning true keeps every parsed value.
        return true;
    };
    // nlohmann refuses text that is not UTF-8 while it parses.
    const json value = json::parse(body.begin(), body.end(), noteMembers, /*allow_exceptions=*/false);
    if (value.is_discarded()) return {PostRefusal::notJson, {}};
    if (!value.is_object()) return {PostRefusal::notObject, {}};
    // Tested before the member count, because a duplicate shrinks the parsed object and would
    // otherwise be reported as missing or unknown.
    if (members.repeated) return {PostRefusal::repeatedMember, {}};
    for (const char* name : {"event", "prod", "uuid"}) {
        if (!value.contains(name)) return {PostRefusal::missingMember, {}};
    }
    // With all three present, any other count means an extra member.
    if (value.size() != 3) return {PostRefusal::unknownMember, {}};

    const json& code = value["event"];
    if (!code.is_number_integer() || !value["prod"].is_string() || !value["uuid"].is_string()) {
        return {PostRefusal::wrongType, {}};
    }
    constexpr auto smallest = std::numeric_limits<std::int32_t>::min();
    constexpr auto largest = std::numeric_limits<std::int32_t>::max();
    // The library stores non-negative integers as unsigned, so 2147483648 fails the first test and
    // -2147483649 the second; both are wrongType.
    if (code.is_number_unsigned() ? code.get<std::uint64_t>() > static_cast<std::uint64_t>(largest)
                                  : code.get<std::int64_t>() < smallest || code.get<std::int64_t>() > largest) {
        return {PostRefusal::wrongType, {}};
    }

    ParsedPost parsed;
    // After the range check, reading it as int64 and narrowing keeps the value exact.
    parsed.event.code = static_cast<std::int32_t>(code.get<std::int64_t>());
    parsed.event.product = value["prod"].get<std::string>();
    parsed.event.machine = value["uuid"].get<std::string>();
    if (!isStorableText(parsed.event.product) || !isStorableText(parsed.event.machine)) {
        return {PostRefusal::unusableText, {}};
    }
    return parsed;
}

const char* refusalName(PostRefusal refusal)
{
    switch (refusal) {
    case PostRefusal::none: return "";
    case PostRefusal::tooLarge: return "too large";
    case PostRefusal::notJson: return "not JSON";
    case PostRefusal::notObject: return "not an object";
    case PostRefusal::missingMember: return "missing member";
    case PostRefusal::repeatedMember: return "repeated member";
    case PostRefusal::unknownMember: return "unknown member";
    case PostRefusal::wrongType: return "wrong type";
    case PostRefusal::unusableText: return "unusable text";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}
