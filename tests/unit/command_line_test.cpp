/*
 * Tests command-line handling: splitCommandLine cuts raw text at each single space, parseSwitches
 * reads the tokens into Switches, and applySwitches copies them into the globals setupState and
 * serverOverride. Splitting keeps empty tokens from doubled or leading spaces but adds none after
 * a trailing space, and ignores tabs and quotes. Switches are matched as whole tokens;
 * /VERYSILENT, /UPDATER and /LANG= in any case, /URL: only in capitals. Unknown tokens are
 * ignored.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "app/setup_state.h"

namespace {

using Tokens = std::vector<std::string>;

struct SplitCase {
    const char* name;
    std::string text;
    Tokens tokens;
};

TEST(SplitCommandLine, CutsAtEverySingleSpace)
{
    const SplitCase cases[] = {
        {"empty text gives no tokens", "", {}},
        {"one token", "/VERYSILENT", {"/VERYSILENT"}},
        {"two tokens", "/VERYSILENT /UPDATER", {"/VERYSILENT", "/UPDATER"}},
        {"two spaces give an empty token", "/VERYSILENT  /UPDATER", {"/VERYSILENT", "", "/UPDATER"}},
        {"trailing space gives no empty last token", "/VERYSILENT ", {"/VERYSILENT"}},
        {"leading space gives an empty first token", " /VERYSILENT", {"", "/VERYSILENT"}},
        {"a single space is one empty token", " ", {""}},
        {"tabs do not separate", "/VERYSILENT\t/UPDATER", {"/VERYSILENT\t/UPDATER"}},
        {"quotes do not group", "\"a b\"", {"\"a", "b\""}},
    };
    // Whole token vectors are compared, so an extra or missing empty token fails as surely as a
    // wrong one.
    for (const SplitCase& c : cases) EXPECT_EQ(splitCommandLine(c.text), c.tokens) << c.name;
}

struct SwitchCase {
    const char* name;
    std::string commandLine;
    bool verySilent;
    bool updaterMode;
    std::string serverOverride;
};

TEST(ParseSwitches, FollowsTheSwitchRules)
{
    const SwitchCase cases[] = {
        {"nothing", "", false, false, ""},
        {"upper case", "/VERYSILENT", true, false, ""},
        {"lower case", "/verysilent", true, false, ""},
        {"mixed case", "/VerySilent", true, false, ""},
        {"longer token is not the switch", "/VERYSILENT2", false, false, ""},
        {"dash is not a slash", "-VERYSILENT", false, false, ""},
        {"updater in any case", "/updater", false, true, ""},
        {"both, repeated", "/UPDATER /VERYSILENT /UPDATER /verysilent", true, true, ""},
        {"empty token between switches is ignored", "/VERYSILENT  /UPDATER", true, true, ""},
        {"tab joins two switches into an unknown token", "/VERYSILENT\t/UPDATER", false, false, ""},
        {"unknown tokens are ignored", "hello /X /VERY", false, false, ""},
        {"/URL: alone stores nothing", "/URL:", false, false, ""},
        {"value without scheme gets https", "/URL:example.test", false, false, "https://example.test"},
        {"http value kept", "/URL:http://example.test:8080", false, false, "http://example.test:8080"},
        {"https value kept", "/URL:https://example.test", false, false, "https://example.test"},
        {"bare http scheme kept", "/URL:http://", false, false, "http://"},
        {"scheme is case-sensitive", "/URL:HTTP://example.test", false, false, "https://HTTP://example.test"},
        {"lower-case switch is ignored", "/url:example.test", false, false, ""},
        {"later value replaces earlier", "/URL:a.test /URL:b.test", false, false, "https://b.test"},
        {"empty value keeps earlier", "/URL:a.test /URL:", false, false, "https://a.test"},
        {"all together", "/URL:a.test /verysilent /UPDATER", true, true, "https://a.test"},
    };
    // Each line goes through splitCommandLine first, so a splitting quirk such as a tab joining
    // two switches shows up here as an unknown token.
    for (const SwitchCase& c : cases) {
        const Switches switches = parseSwitches(splitCommandLine(c.commandLine));
        EXPECT_EQ(switches.verySilent, c.verySilent) << c.name;
        EXPECT_EQ(switches.updaterMode, c.updaterMode) << c.name;
        EXPECT_EQ(switches.serverOverride, c.serverOverride) << c.name;
    }
}

// /LANG= keeps a tag only if it is a known language, in the case it was given. xx is dropped,
// leaving any earlier known tag, while a later known tag replaces it.
TEST(ParseSwitches, LangForcesALanguageSetupSpeaks)
{
    struct Case {
        const char* name;
        std::string commandLine;
        std::string languageTag;
    } const cases[] = {
        {"none", "/VERYSILENT", ""},
        {"a tag", "/LANG=de", "de"},
        {"the tag in any case", "/LANG=PT-br", "PT-br"},
        {"the switch in any case", "/lang=ja", "ja"},
        {"a regional tag", "/LANG=fr-CA", "fr-CA"},
        {"unknown tag ignored", "/LANG=xx", ""},
        {"unknown tag keeps an earlier one", "/LANG=ar /LANG=xx", "ar"},
        {"later replaces earlier", "/LANG=ar /LANG=he", "he"},
        {"empty value", "/LANG=", ""},
        {"colon is not the switch", "/LANG:de", ""},
        {"beside the other switches", "/VERYSILENT /LANG=ko /URL:a.test", "ko"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseSwitches(splitCommandLine(c.commandLine)).languageTag, c.languageTag);
    }
}

TEST(ApplySwitches, FillsTheRunStateAndKeepsAnEarlierServerWhenNoneIsGiven)
{
    // The test writes shared globals, so it starts from a cleared setupState and a server set
    // beforehand.
    setupState = {};
    serverOverride = "https://earlier.test";
    // An empty serverOverride in Switches leaves the global untouched, while the flags are copied
    // as given, false included, as the second call shows for verySilent.
    applySwitches({.verySilent = true, .updaterMode = true, .serverOverride = ""});
    EXPECT_TRUE(setupState.verySilent);
    EXPECT_TRUE(setupState.updaterMode);
    EXPECT_EQ(serverOverride, "https://earlier.test");

    applySwitches({.verySilent = false, .updaterMode = false, .serverOverride = "https://later.test"});
    EXPECT_FALSE(setupState.verySilent);
    EXPECT_EQ(serverOverride, "https://later.test");
    // Clears the global so tests run after this one do not see this server.
    serverOverride.clear();
}

}  // namespace
