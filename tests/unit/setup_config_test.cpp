/*
 * Tests the setup configuration, which is stored as one BSON document. Its getters return the
 * caller's default unless the key holds exactly the expected type. Loading accepts exactly one
 * whole document and refuses deep nesting. A failed load keeps the data already loaded.
 * readConfigValues maps the short keys to run values, and a signed file holding only its signature
 * loads nothing and runs on defaults.
 */
#include "signed/setup_config.h"

#include <gtest/gtest.h>

#include "common/path_text.h"
#include "signed/signed_file.h"
#include "signed_fixtures.h"

namespace {

using nlohmann::json;
using StringList = std::vector<std::string>;

// Builds a config straight from a JSON value through its BSON form. EXPECT_TRUE records a failed
// load without stopping the calling test.
SetupConfig configOf(const json& document)
{
    SetupConfig config;
    EXPECT_TRUE(config.loadFromBytes(json::to_bson(document)));
    return config;
}

TEST(SetupConfig, StartsEmptyAndAnswersDefaults)
{
    const SetupConfig config;
    EXPECT_TRUE(config.data.is_null());
    EXPECT_FALSE(config.loaded);
    EXPECT_EQ(config.getString("prod", "fallback"), "fallback");
    // getBool answers true for a missing key, even when nothing has been loaded yet.
    EXPECT_TRUE(config.getBool("desk"));
    EXPECT_EQ(config.getStringList("init", {"fallback"}), StringList{"fallback"});
}

TEST(SetupConfig, GetStringTakesOnlyStrings)
{
    struct Case {
        const char* name;
        json document;
        std::string expected;
    };
    // A value of any other type, or a key that differs only in case, gives the default rather than
    // a converted value.
    const Case cases[] = {
        {"string", {{"prod", "Vexo"}}, "Vexo"},
        {"empty string is kept", {{"prod", ""}}, ""},
        {"UTF-8 text", {{"prod", "Vexo \xC3\xA9\xE2\x82\xAC"}}, "Vexo \xC3\xA9\xE2\x82\xAC"},
        {"missing key", {{"ver", "1.0"}}, "default"},
        {"key differs in case", {{"Prod", "Vexo"}}, "default"},
        {"number", {{"prod", 42}}, "default"},
        {"boolean", {{"prod", true}}, "default"},
        {"array", {{"prod", {"Vexo"}}}, "default"},
        {"object", {{"prod", {{"name", "Vexo"}}}}, "default"},
        {"null", {{"prod", nullptr}}, "default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(configOf(c.document).getString("prod", "default"), c.expected);
    }
}

TEST(SetupConfig, GetBoolIsOnUnlessStoredAsFalse)
{
    struct Case {
        const char* name;
        json document;
        bool expected;
    };
    // Only a stored boolean false turns the option off. Strings that look false, zero and null all
    // count as on.
    const Case cases[] = {
        {"boolean false", {{"desk", false}}, false},
        {"boolean true", {{"desk", true}}, true},
        {"string \"false\"", {{"desk", "false"}}, true},
        {"empty string", {{"desk", ""}}, true},
        {"number 0", {{"desk", 0}}, true},
        {"null", {{"desk", nullptr}}, true},
        {"missing key", {{"metric", false}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(configOf(c.document).getBool("desk"), c.expected);
    }
}

TEST(SetupConfig, GetStringListTakesOnlyArraysOfStringsWhole)
{
    const StringList fallback{"fallback"};
    struct Case {
        const char* name;
        json document;
        StringList expected;
    };
    // One wrongly typed element rejects the whole array, so the fallback comes back rather than
    // the valid strings around it. An empty array, however, is kept as an empty list.
    const Case cases[] = {
        {"array of strings, in order", {{"init", {"first", "second"}}}, {"first", "second"}},
        {"empty array", {{"init", json::array()}}, {}},
        {"one element a number", {{"init", {"first", 2, "third"}}}, fallback},
        {"one element null", {{"init", {"first", nullptr}}}, fallback},
        {"nested array", {{"init", {{"a", "b"}}}}, fallback},
        {"single string, not an array", {{"init", "run.exe"}}, fallback},
        {"object", {{"init", {{"0", "run.exe"}}}}, fallback},
        {"missing key", {{"post", {"x"}}}, fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(configOf(c.document).getStringList("init", fallback), c.expected);
    }
}

TEST(SetupConfig, LoadReadsExactlyOneBsonDocument)
{
    const json document = {{"prod", "Vexo"}};
    const Bytes bson = json::to_bson(document);
    Bytes extraByte = bson;
    extraByte.push_back(0);
    const Bytes truncated(bson.begin(), bson.end() - 1);

    struct Case {
        const char* name;
        Bytes payload;
        bool loads;
    };
    // The extra-byte case shows that trailing data after a complete document fails too, not only a
    // truncated document.
    const Case cases[] = {
        {"one document", bson, true},
        {"empty document", json::to_bson(json::object()), true},
        {"one extra byte after the document", extraByte, false},
        {"last byte missing", truncated, false},
        {"text instead of BSON", bytesOf("{\"prod\":\"Vexo\"}"), false},
        {"empty payload", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "setup.dat";
        writeAll(path, c.payload);
        SetupConfig config;
        // The return value and the loaded flag must agree for every payload.
        EXPECT_EQ(config.load(pathToUtf8(path)), c.loads);
        EXPECT_EQ(config.loaded, c.loads);
        // Only the unchanged first document holds "prod". The empty document loads but still
        // answers the default.
        EXPECT_EQ(config.getString("prod", "none"), c.loads && c.payload == bson ? "Vexo" : "none");
    }
}

// {"a": {"a": ... {} ...}}: `depth` documents around an empty one, built
// bytewise because the BSON writer itself recurses. Each wrapper adds 8 bytes:
// its length, type 0x03, the key "a" and, at the end, its terminator.
Bytes nestedDocuments(std::size_t depth)
{
    Bytes document;
    for (std::size_t level = depth; level > 0; --level) {
        // Outer wrappers are written first and are the largest. For depth 2 the sizes are 21 and
        // then 13, around the 5-byte empty document.
        const auto size = static_cast<std::uint32_t>(5 + 8 * level);
        // The length is written low byte first, which is how BSON stores its lengths.
        document.insert(document.end(), {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                         static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24),
                                         0x03, 'a', 0});
    }
    document.insert(document.end(), {5, 0, 0, 0, 0});
    // One terminator per wrapper closes every level. They are all the same zero byte, so their
    // order does not matter.
    document.insert(document.end(), depth, 0);
    return document;
}

TEST(SetupConfig, RefusesNestingThatWouldExhaustTheStack)
{
    struct Case {
        const char* name;
        std::size_t depth;
        bool loads;
    };
    // The depth counts only the wrappers, so depth 63 gives 64 documents once the innermost one is
    // included. The limit accepts that and refuses 65.
    const Case cases[] = {
        {"a few levels", 10, true},
        {"64 levels in all: the limit", 63, true},
        {"65 levels", 64, false},
        {"deep enough to overflow the reader's recursion", 200000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupConfig config;
        EXPECT_EQ(config.loadFromBytes(nestedDocuments(c.depth)), c.loads);
    }
}

TEST(SetupConfig, FailedLoadsKeepWhatWasLoadedBefore)
{
    TempDir dir;
    const auto good = dir / "good.dat";
    const auto broken = dir / "broken.dat";
    const auto empty = dir / "empty.dat";
    writeAll(good, json::to_bson({{"prod", "Vexo"}}));
    writeAll(broken, bytesOf("not bson"));
    writeAll(empty, {});

    SetupConfig config;
    ASSERT_TRUE(config.load(pathToUtf8(good)));

    EXPECT_FALSE(config.load(pathToUtf8(broken)));
    EXPECT_TRUE(config.loaded) << "a parse failure leaves the flag alone";
    EXPECT_EQ(config.getString("prod", ""), "Vexo");

    // Unlike a parse failure, an unreadable file resets the flag, yet the data from the good load
    // stays in place.
    for (const auto& unreadable : {empty, dir / "missing.dat"}) {
        EXPECT_FALSE(config.load(pathToUtf8(unreadable)));
        EXPECT_FALSE(config.loaded) << "an empty or missing file clears the flag";
        EXPECT_EQ(config.getString("prod", ""), "Vexo");
    }
}

TEST(SetupConfig, SignedFileOfExactly64BytesRunsWithAllDefaults)
{
    TempDir dir;
    const auto workCopy = dir / "setup.dat";
    writeAll(workCopy, signedWith({}, configurationContext));

    // Signing an empty payload leaves a file that is only the 64-byte signature. Once it is
    // verified and cut, the work copy is empty, so load fails and every value falls back to its
    // default.
    ASSERT_TRUE(takeTrailerAndVerify(workCopy, configurationContext));

    SetupConfig config;
    EXPECT_FALSE(config.load(pathToUtf8(workCopy)));
    const ConfigValues values = readConfigValues(config);
    EXPECT_EQ(values.productName, "");
    EXPECT_TRUE(values.initCommands.empty());
    EXPECT_TRUE(values.desktopShortcut);
    EXPECT_TRUE(values.metricsEnabled);
}

TEST(ReadConfigValues, MapsEveryKeyToItsRunValue)
{
    const SetupConfig config = configOf({
        {"prod", "Vexo"},
        {"eula", "Terms"},
        {"ver", "2.1"},
        {"init", {"init.cmd"}},
        {"post", {"post1", "post2"}},
        {"www", "https://vexo.example/"},
        {"desk", false},
        {"metric", false},
        {"ignored", "anything"},
    });
    // The unknown key "ignored" must not disturb the mapping of the known keys.
    const ConfigValues values = readConfigValues(config);
    EXPECT_EQ(values.productName, "Vexo");
    EXPECT_EQ(values.licenseText, "Terms");
    EXPECT_EQ(values.version, "2.1");
    EXPECT_EQ(values.initCommands, StringList{"init.cmd"});
    EXPECT_EQ(values.postCommands, (StringList{"post1", "post2"}));
    EXPECT_EQ(values.websiteUrl, "https://vexo.example/");
    EXPECT_FALSE(values.desktopShortcut);
    EXPECT_FALSE(values.metricsEnabled);
}

TEST(ReadConfigValues, LicenceTextsByLanguageAreOptional)
{
    using Texts = std::vector<std::pair<std::string, std::string>>;
    // A missing eulas key, or one that is not an object, gives no texts at all. An object keeps
    // its string members and drops the rest. An empty object gives an empty list, which is
    // distinct from none.
    struct Case {
        const char* name;
        json document;
        std::optional<Texts> expected;
    } const cases[] = {
        {"absent", {{"eula", "General"}}, std::nullopt},
        {"a document of texts", {{"eulas", {{"de", "Deutsch"}, {"ja", "日本語"}}}}, Texts{{"de", "Deutsch"}, {"ja", "日本語"}}},
        {"empty document", {{"eulas", json::object()}}, Texts{}},
        {"a string is no document", {{"eulas", "Deutsch"}}, std::nullopt},
        {"an array is no document", {{"eulas", json::array({"de", "Deutsch"})}}, std::nullopt},
        {"mistyped member left out alone", {{"eulas", {{"de", 7}, {"fr", "Français"}, {"ar", nullptr}}}},
         Texts{{"fr", "Français"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readConfigValues(configOf(c.document)).licenseTexts, c.expected);
    }
}

}  // namespace
