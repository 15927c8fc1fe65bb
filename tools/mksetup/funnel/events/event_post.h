#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One metric event as Setup posts it: {"event":N,"prod":"…","uuid":"…"}.
struct EventPost {
    std::int32_t code = 0;
    std::string product;
    std::string machine;
};

// Why a post is not stored. The names (refusalName) are what the store
// counts, so they never change.
enum class PostRefusal {
    none,
    tooLarge,        // a body over maxEventBodyBytes
    notJson,         // not JSON, or JSON with text that is not UTF-8
    notObject,       // JSON, but not an object
    missingMember,   // "event", "prod" or "uuid" absent
    repeatedMember,  // a member twice: which one would count?
    unknownMember,   // any other member
    wrongType,       // "event" not a 32-bit integer, "prod" or "uuid" not strings
    unusableText,    // text no store can hold as it is: a NUL character, a
                     // User-Agent that is not UTF-8
};

// Setup's events are under 200 bytes; nothing longer is read.
inline constexpr std::size_t maxEventBodyBytes = 4096;

struct ParsedPost {
    PostRefusal refusal = PostRefusal::none;
    EventPost event;  // meaningful only without refusal
};

// Reads a posted body. Only exactly what Setup sends is accepted: the three
// members with their types and nothing else, so that every event stored is
// stored whole, as sent.
ParsedPost parseEventPost(std::string_view body);

// Whether a header value (the User-Agent) can be stored as it is: UTF-8
// without NUL characters.
bool isStorableText(std::string_view text);

// "too large", "not JSON", … for a refusal; "" for none.
const char* refusalName(PostRefusal refusal);
