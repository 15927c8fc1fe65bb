/*
 * Table-driven tests for carriesBearerToken and isUsableReportToken; each row's name is streamed
 * into the failure message so a failing case identifies itself. The fixture asserts that
 * hydro_init returns 0 before each test.
 */
#include "server/bearer_token.h"

#include <gtest/gtest.h>

#include "hydrogen/hydrogen.h"

namespace {

// 27 characters, including '~', '+', '/' and a trailing '=', which are inside the 16-to-512 range
// and the character set tested below.
const std::string token = "s3cret-Token_0123456789~+/=";

class BearerToken : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(hydro_init(), 0); }
};

}  // namespace

TEST_F(BearerToken, OnlyTheExactTokenInTheBearerSchemePasses)
{
    struct Case {
        const char* name;
        std::string header;
        bool passes;
    };
    // Together the rows fix the rules: the scheme name ignores letter case, one or more spaces
    // must follow it, a trailing space is allowed, and the token must match exactly and
    // case-sensitively with nothing after it.
    const Case cases[] = {
        {"the token", "Bearer " + token, true},
        {"the scheme in other letter case", "bEARER " + token, true},
        {"several spaces before, a space after", "Bearer   " + token + " ", true},
        {"no header", "", false},
        {"the scheme alone", "Bearer", false},
        {"the scheme and a space", "Bearer ", false},
        {"no space after the scheme", "Bearer" + token, false},
        {"another scheme", "Basic " + token, false},
        {"the token alone", token, false},
        {"one character less", "Bearer " + token.substr(0, token.size() - 1), false},
        {"one character more", "Bearer " + token + "x", false},
        {"the last character changed", "Bearer " + token.substr(0, token.size() - 1) + "A", false},
        {"the first character changed", "Bearer S" + token.substr(1), false},
        {"in other letter case", "Bearer S3CRET-TOKEN_0123456789~+/=", false},
        {"the token twice", "Bearer " + token + " " + token, false},
    };
    for (const Case& c : cases) EXPECT_EQ(carriesBearerToken(c.header, token), c.passes) << c.name;
}

TEST_F(BearerToken, OnlyLongTokensOfTokenCharactersCanServe)
{
    struct Case {
        const char* name;
        std::string token;
        bool usable;
    };
    // The length limits are inclusive at 16 and 512; '=' passes only at the end, since "= inside"
    // and a token made only of '=' both fail.
    const Case cases[] = {
        {"16 letters", "abcdefghijklmnop", true},
        {"every allowed character", "aZ09-._~+/abcdefgh==", true},
        {"512 characters", std::string(512, 'a'), true},
        {"15 letters", "abcdefghijklmno", false},
        {"513 characters", std::string(513, 'a'), false},
        {"a space", "abcdefgh ijklmnop", false},
        {"a quote", "abcdefgh\"ijklmnop", false},
        {"a newline", "abcdefghijklmnop\n", false},
        {"= inside", "abcdefgh=ijklmnop", false},
        {"only =", std::string(20, '='), false},
        {"non-ASCII", "abcdefghijklmnop\xC3\xA9", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isUsableReportToken(c.token), c.usable) << c.name;
}
