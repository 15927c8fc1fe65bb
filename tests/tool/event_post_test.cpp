/*
 * Tests parseEventPost on a body built by Setup's own buildEventMessage and on hand-written JSON,
 * checking the decoded event fields for accepted bodies and the PostRefusal reason for rejected
 * ones. The tables show the accepted shape: an object with exactly the members event, prod and
 * uuid in any order, event a whole number within 32 bits, and the texts valid UTF-8 without NUL.
 * The size limit is tested separately at its exact boundary. isStorableText is tested on its own
 * for the same UTF-8 and NUL rules.
 */
#include "funnel/events/event_post.h"

#include <gtest/gtest.h>

#include "telemetry/event_message.h"

TEST(ParseEventPost, TakesExactlyWhatSetupSends)
{
    // Setup's own body, built by Setup's own code.
    const ParsedPost setup = parseEventPost(buildEventMessage(9, "Vex\xC3\xB6", "anon-0123456789ABCDEF0123456789ABCDEF"));
    ASSERT_EQ(setup.refusal, PostRefusal::none);
    EXPECT_EQ(setup.event.code, 9);
    EXPECT_EQ(setup.event.product, "Vex\xC3\xB6");
    EXPECT_EQ(setup.event.machine, "anon-0123456789ABCDEF0123456789ABCDEF");

    struct Case {
        const char* name;
        std::string body;
        std::int32_t code;
        const char* product;
    };
    const Case cases[] = {
        {"members in another order, with whitespace", " {\"uuid\":\"m\" , \"prod\":\"P\",\n\"event\": 5 }", 5, "P"},
        {"smallest 32-bit code", R"({"event":-2147483648,"prod":"P","uuid":"m"})", -2147483648, "P"},
        {"largest 32-bit code", R"({"event":2147483647,"prod":"P","uuid":"m"})", 2147483647, "P"},
        {"a code the report does not know", R"({"event":42,"prod":"P","uuid":"m"})", 42, "P"},
        {"escaped text", R"({"event":1,"prod":"a\"<b>\u00e9","uuid":"m"})", 1, "a\"<b>\xC3\xA9"},
        {"empty product", R"({"event":1,"prod":"","uuid":"m"})", 1, ""},
    };
    for (const Case& c : cases) {
        const ParsedPost parsed = parseEventPost(c.body);
        ASSERT_EQ(parsed.refusal, PostRefusal::none) << c.name;
        EXPECT_EQ(parsed.event.code, c.code) << c.name;
        EXPECT_EQ(parsed.event.product, c.product) << c.name;
    }
}

TEST(ParseEventPost, RefusesEverythingElseWithItsReason)
{
    // Appending maxEventBodyBytes spaces to a valid body always pushes it past the limit, so that
    // row expects tooLarge even though trailing whitespace is valid JSON.
    const std::string padding(maxEventBodyBytes, ' ');
    struct Case {
        const char* name;
        std::string body;
        PostRefusal refusal;
    };
    const Case cases[] = {
        {"empty body", "", PostRefusal::notJson},
        {"plain text", "event=5", PostRefusal::notJson},
        {"cut off", R"({"event":5,"prod":"P","uuid":"m")", PostRefusal::notJson},
        {"two documents", R"({"event":5,"prod":"P","uuid":"m"}{})", PostRefusal::notJson},
        {"text that is not UTF-8", "{\"event\":5,\"prod\":\"\xFF\",\"uuid\":\"m\"}", PostRefusal::notJson},
        {"over 4 KiB", R"({"event":5,"prod":"P","uuid":"m"})" + padding, PostRefusal::tooLarge},
        {"an array", R"([5,"P","m"])", PostRefusal::notObject},
        {"a number", "5", PostRefusal::notObject},
        {"null", "null", PostRefusal::notObject},
        {"no event", R"({"prod":"P","uuid":"m"})", PostRefusal::missingMember},
        {"no prod", R"({"event":5,"uuid":"m"})", PostRefusal::missingMember},
        {"no uuid", R"({"event":5,"prod":"P"})", PostRefusal::missingMember},
        {"empty object", "{}", PostRefusal::missingMember},
        {"an extra member", R"({"event":5,"prod":"P","uuid":"m","run":1})", PostRefusal::unknownMember},
        {"event twice", R"({"event":5,"event":9,"prod":"P","uuid":"m"})", PostRefusal::repeatedMember},
        {"uuid twice, same value", R"({"event":5,"prod":"P","uuid":"m","uuid":"m"})", PostRefusal::repeatedMember},
        {"event as text", R"({"event":"5","prod":"P","uuid":"m"})", PostRefusal::wrongType},
        {"event as a fraction", R"({"event":5.5,"prod":"P","uuid":"m"})", PostRefusal::wrongType},
        {"event written as a float", R"({"event":5.0,"prod":"P","uuid":"m"})", PostRefusal::wrongType},
        {"event as a boolean", R"({"event":true,"prod":"P","uuid":"m"})", PostRefusal::wrongType},
        {"event past 32 bits", R"({"event":2147483648,"prod":"P","uuid":"m"})", PostRefusal::wrongType},
        {"event below 32 bits", R"({"event":-2147483649,"prod":"P","uuid":"m"})", PostRefusal::wrongType},
        {"event past 64 bits", R"({"event":18446744073709551616,"prod":"P","uuid":"m"})", PostRefusal::wrongType},
        {"prod as a number", R"({"event":5,"prod":1,"uuid":"m"})", PostRefusal::wrongType},
        {"prod null", R"({"event":5,"prod":null,"uuid":"m"})", PostRefusal::wrongType},
        {"uuid as an object", R"({"event":5,"prod":"P","uuid":{}})", PostRefusal::wrongType},
        {"NUL in prod", R"({"event":5,"prod":"a\u0000b","uuid":"m"})", PostRefusal::unusableText},
        {"NUL in uuid", R"({"event":5,"prod":"P","uuid":"\u0000"})", PostRefusal::unusableText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseEventPost(c.body).refusal, c.refusal) << c.name;
    }
}

TEST(ParseEventPost, TheSizeLimitCountsTheWholeBody)
{
    const std::string event = R"({"event":5,"prod":"P","uuid":"m"})";
    // The event is 33 bytes, so the body is padded with maxEventBodyBytes minus 33 spaces to land
    // exactly on the limit; the limit is inclusive, and one more byte is refused.
    const std::string atTheLimit = event + std::string(maxEventBodyBytes - event.size(), ' ');
    EXPECT_EQ(parseEventPost(atTheLimit).refusal, PostRefusal::none);
    EXPECT_EQ(parseEventPost(atTheLimit + " ").refusal, PostRefusal::tooLarge);
}

TEST(IsStorableText, IsUtf8WithoutNul)
{
    struct Case {
        const char* name;
        std::string text;
        bool storable;
    };
    // Overlong forms, surrogates and code points past U+10FFFF are refused, as is Latin-1 é, a
    // lone E9 lead byte with no continuation bytes.
    const Case cases[] = {
        {"Setup's User-Agent", "Setup/1.1 (Windows 10 Build 18362; x64; en-US)", true},
        {"empty", "", true},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"a NUL", std::string("a\0b", 3), false},
        {"a lone continuation byte", "a\x80", false},
        {"a cut sequence", "\xE2\x82", false},
        {"an overlong slash", "\xC0\xAF", false},
        {"an overlong three-byte form", "\xE0\x80\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"Latin-1", "caf\xE9", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isStorableText(c.text), c.storable) << c.name;
}
