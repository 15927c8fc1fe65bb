#include "telemetry/event_message.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

TEST(BuildEventMessage, IsCompactSortedUtf8)
{
    struct Case {
        const char* name;
        int code;
        std::string product;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", 5, "Vexo", R"({"event":5,"prod":"Vexo","uuid":"anon-ID"})"},
        {"negative code", -1, "Vexo", R"({"event":-1,"prod":"Vexo","uuid":"anon-ID"})"},
        {"non-ASCII kept as UTF-8", 9, "Vex\xC3\xB6", "{\"event\":9,\"prod\":\"Vex\xC3\xB6\",\"uuid\":\"anon-ID\"}"},
        {"quotes and backslashes escaped", 1, "a\"b\\c", R"({"event":1,"prod":"a\"b\\c","uuid":"anon-ID"})"},
        {"control characters escaped", 1, "a\nb\x01", R"({"event":1,"prod":"a\nb\u0001","uuid":"anon-ID"})"},
        {"empty product", 0, "", R"({"event":0,"prod":"","uuid":"anon-ID"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buildEventMessage(c.code, c.product, "anon-ID"), c.expected) << c.name;
    }
}

TEST(BuildEventMessage, InvalidUtf8DoesNotLoseTheEvent)
{
    const std::string body = buildEventMessage(3, "bad\xFF", "anon-ID");
    EXPECT_EQ(body, "{\"event\":3,\"prod\":\"bad\xEF\xBF\xBD\",\"uuid\":\"anon-ID\"}");
}

namespace {

struct ReplyCase {
    const char* name;
    const char* body;
    const char* url;  // nullptr: none
    bool showMessage;
    const char* text;
    const char* caption;
    unsigned style;
    bool exitProcess;
};

}  // namespace

TEST(DecideReplyActions, FollowsTheReplyTable)
{
    const ReplyCase cases[] = {
        {"msg only: default caption and information icon", R"({"msg":"Hi"})", nullptr, true, "Hi", "Message",
         0x00050040, false},
        {"title and info", R"({"msg":"Hi","title":"T","icon_type":"info"})", nullptr, true, "Hi", "T", 0x00050040,
         false},
        {"warning", R"({"msg":"Hi","icon_type":"warning"})", nullptr, true, "Hi", "Message", 0x00050030, false},
        {"question", R"({"msg":"Hi","icon_type":"question"})", nullptr, true, "Hi", "Message", 0x00050020, false},
        {"error", R"({"msg":"Hi","icon_type":"error"})", nullptr, true, "Hi", "Message", 0x00050010, false},
        {"icon comparison is case-sensitive", R"({"msg":"Hi","icon_type":"Warning"})", nullptr, true, "Hi",
         "Message", 0x00050000, false},
        {"url and action 1", R"({"url":"https://x.example/","action":1})", "https://x.example/", false, "", "", 0,
         true},
        {"action 1.0 is not an integer", R"({"url":"https://x.example/","action":1.0})", "https://x.example/", false,
         "", "", 0, false},
        {"action true is not an integer", R"({"url":"https://x.example/","action":true})", "https://x.example/", false,
         "", "", 0, false},
        {"action 2 does nothing", R"({"action":2})", nullptr, false, "", "", 0, false},
        {"action -1 does nothing", R"({"action":-1})", nullptr, false, "", "", 0, false},
        {"action as string does nothing", R"({"action":"1"})", nullptr, false, "", "", 0, false},
        {"numeric title stops before box and action",
         R"({"url":"https://x.example/","msg":"Hi","title":5,"action":1})", "https://x.example/", false, "", "", 0,
         false},
        {"numeric icon_type stops before box and action", R"({"msg":"Hi","icon_type":[],"action":1})", nullptr,
         false, "", "", 0, false},
        {"numeric msg shows nothing, action still taken", R"({"msg":5,"action":1})", nullptr, false, "", "", 0,
         true},
        {"numeric url ignored", R"({"url":5})", nullptr, false, "", "", 0, false},
        {"url that is no web page ignored, the rest still done", R"({"url":"C:\\evil.bat","msg":"Hi","action":1})",
         nullptr, true, "Hi", "Message", 0x00050040, true},
        {"array does nothing", R"([{"action":1}])", nullptr, false, "", "", 0, false},
        {"plain text does nothing", "hello", nullptr, false, "", "", 0, false},
        {"empty body does nothing", "", nullptr, false, "", "", 0, false},
        {"unknown keys ignored", R"({"foo":1,"msg":"x"})", nullptr, true, "x", "Message", 0x00050040, false},
    };
    for (const auto& c : cases) {
        const ReplyActions actions = decideReplyActions(c.body);
        if (c.url) {
            ASSERT_TRUE(actions.urlToOpen.has_value()) << c.name;
            EXPECT_EQ(*actions.urlToOpen, c.url) << c.name;
        } else {
            EXPECT_FALSE(actions.urlToOpen.has_value()) << c.name;
        }
        EXPECT_EQ(actions.showMessage, c.showMessage) << c.name;
        if (c.showMessage) {
            EXPECT_EQ(actions.messageText, c.text) << c.name;
            EXPECT_EQ(actions.messageCaption, c.caption) << c.name;
            EXPECT_EQ(actions.messageStyle, c.style) << c.name;
        }
        EXPECT_EQ(actions.exitProcess, c.exitProcess) << c.name;
    }
}

// A reply's "url" is opened only when it is an absolute http or https URL
// (parseWebUrl, whose own table is in web_url_test.cpp); whatever else it
// names is dropped, and the box and the action of the same reply still happen.
TEST(DecideReplyActions, OpensOnlyWebPages)
{
    struct UrlCase {
        const char* name;
        const char* url;
        bool opened;
    };
    const UrlCase cases[] = {
        {"https page", "https://vexo.example/welcome?from=setup", true},
        {"http page", "http://vexo.example/", true},
        {"scheme in upper case", "HTTPS://vexo.example/", true},
        {"script", R"(C:\Users\Public\evil.bat)", false},
        {"script with slashes", "C:/Users/Public/evil.bat", false},
        {"program", R"(C:\Windows\System32\cmd.exe)", false},
        {"program by name", "cmd", false},
        {"UNC name", R"(\\attacker.example\share\evil.exe)", false},
        {"file URL", "file:///C:/Users/Public/evil.bat", false},
        {"javascript URL", "javascript:alert(1)", false},
        {"white space in front", " https://vexo.example/", false},
        {"control character in front", "\x1bhttps://vexo.example/", false},
        {"https with user info", "https://user:secret@vexo.example/", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = nlohmann::json{{"url", c.url}, {"msg", "Hi"}, {"action", 1}}.dump();
        const ReplyActions actions = decideReplyActions(body);
        if (c.opened) {
            ASSERT_TRUE(actions.urlToOpen.has_value());
            EXPECT_EQ(*actions.urlToOpen, c.url);
        } else {
            EXPECT_FALSE(actions.urlToOpen.has_value());
        }
        EXPECT_TRUE(actions.showMessage);
        EXPECT_EQ(actions.messageText, "Hi");
        EXPECT_TRUE(actions.exitProcess);
    }
}
