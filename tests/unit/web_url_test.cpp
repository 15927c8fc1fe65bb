// parseWebUrl: what counts as an absolute web address, the only thing a
// server's reply may have Setup open.
#include "net/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct AcceptedCase {
    const char* name;
    std::string url;
    const char* host;
    std::uint16_t port;
    const char* path;
    const char* extra;
    bool secure;
};

TEST(ParseWebUrl, TakesAbsoluteHttpAndHttpsUrls)
{
    const AcceptedCase cases[] = {
        {"https with a path", "https://vexo.example/news", "vexo.example", 443, "/news", "", true},
        {"http without a path", "http://vexo.example", "vexo.example", 80, "/", "", false},
        {"port, query and fragment", "https://vexo.example:8443/a/b?x=1&y=2#top", "vexo.example", 8443, "/a/b",
         "?x=1&y=2#top", true},
        // RFC 3986 3.1: the scheme is case-insensitive, and the shell finds
        // the same handler for "HTTP" as for "http" (registry keys ignore
        // case), so refusing it would protect nothing.
        {"scheme in upper case", "HTTP://vexo.example/", "vexo.example", 80, "/", "", false},
        {"scheme in mixed case", "HtTpS://vexo.example/", "vexo.example", 443, "/", "", true},
        {"IPv4 address", "http://127.0.0.1:8080/m", "127.0.0.1", 8080, "/m", "", false},
        {"IPv6 address", "https://[::1]:8443/x", "[::1]", 8443, "/x", "", true},
        {"query without a path", "https://vexo.example?q=1", "vexo.example", 443, "/", "?q=1", true},
        {"fragment without a path", "https://vexo.example#top", "vexo.example", 443, "/", "#top", true},
        {"percent-encoded bytes", "https://vexo.example/a%20b%C3%B6", "vexo.example", 443, "/a%20b%C3%B6", "", true},
        {"slashes and question marks in the query", "https://vexo.example/p?u=/a?b#f/g?h", "vexo.example", 443, "/p",
         "?u=/a?b#f/g?h", true},
        {"sub-delimiters, colons and at signs in the path", "https://vexo.example/~u/(1)!$&'*+,;=:@x", "vexo.example",
         443, "/~u/(1)!$&'*+,;=:@x", "", true},
        {"highest port", "http://vexo.example:65535/", "vexo.example", 65535, "/", "", false},
        {"host with underscore and hyphen", "https://my_host-1.vexo.example/", "my_host-1.vexo.example", 443, "/", "",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parts = parseWebUrl(c.url);
        ASSERT_TRUE(parts.has_value());
        EXPECT_EQ(parts->host, c.host);
        EXPECT_EQ(parts->port, c.port);
        EXPECT_EQ(parts->path, c.path);
        EXPECT_EQ(parts->extra, c.extra);
        EXPECT_EQ(parts->secure, c.secure);
    }
}

struct RefusedCase {
    const char* name;
    std::string url;
};

TEST(ParseWebUrl, RefusesEverythingElse)
{
    using namespace std::string_literals;
    const RefusedCase cases[] = {
        // What the shell would run or open rather than show in a browser.
        {"script path", R"(C:\Users\Public\evil.bat)"},
        {"script path with slashes", "C:/Users/Public/evil.bat"},
        {"quoted script path", "\"C:/Users/Public/evil.bat\""},
        {"script beside the program", "evil.bat"},
        {"program path", R"(C:\Windows\System32\calc.exe)"},
        {"program name", "calc"},
        {"UNC name", R"(\\attacker.example\share\evil.exe)"},
        {"UNC name with slashes", "//attacker.example/share/evil.exe"},
        {"device path", R"(\\?\C:\Users\Public\evil.bat)"},
        {"file URL", "file:///C:/Users/Public/evil.bat"},
        {"file URL to a share", "file://attacker.example/share/evil.exe"},
        {"javascript URL", "javascript:alert(1)"},
        {"ftp URL", "ftp://vexo.example/"},
        {"mailto URL", "mailto:someone@vexo.example"},
        {"shell folder", "shell:startup"},
        {"settings page", "ms-settings:windowsupdate"},
        {"search protocol", "search-ms:query=evil&crumb=location:\\\\attacker.example\\share"},
        {"scheme glued to another", "xhttps://vexo.example/"},
        {"empty", ""},
        {"scheme alone", "https"},
        {"scheme and colon alone", "https:"},
        // Not an absolute URL of the two schemes as RFC 3986 writes one.
        {"no slashes", "https:vexo.example"},
        {"one slash", "https:/vexo.example"},
        {"backslashes for slashes", R"(https:\\vexo.example\)"},
        {"backslash in the path", R"(https://vexo.example/..\..\evil.bat)"},
        {"backslash in the host", R"(https://vexo.example\@attacker.example/)"},
        {"empty host", "https:///path"},
        {"nothing after the slashes", "https://"},
        {"port without host", "https://:443/"},
        {"empty port", "https://vexo.example:/"},
        {"port 0", "https://vexo.example:0/"},
        {"port too high", "https://vexo.example:65536/"},
        {"port with letters", "https://vexo.example:80a/"},
        {"port too long", "https://vexo.example:000080/"},
        {"user", "https://user@vexo.example/"},
        {"user and password", "https://user:secret@vexo.example/"},
        {"user info that looks like the host", "https://vexo.example@attacker.example/"},
        {"unclosed IPv6 address", "https://[::1/"},
        {"empty IPv6 address", "https://[]/"},
        {"junk after the IPv6 address", "https://[::1]x/"},
        {"name in brackets", "https://[vexo.example]/"},
        // White space, control characters and what a URL holds only encoded.
        {"space in front", " https://vexo.example/"},
        {"tab in front", "\thttps://vexo.example/"},
        {"line break in front", "\nhttps://vexo.example/"},
        {"control character in front", "\x01https://vexo.example/"},
        {"NUL in the host", "https://vexo.example\0.attacker.example/"s},
        {"NUL at the end", "https://vexo.example/\0"s},
        {"space at the end", "https://vexo.example/ "},
        {"line break at the end", "https://vexo.example/\r\n"},
        {"space in the path", "https://vexo.example/a b"},
        {"delete character", "https://vexo.example/\x7f"},
        {"quotation mark (a browser's next argument)", "https://vexo.example/\" --load-extension=C:\\evil"},
        {"angle brackets", "https://vexo.example/<script>"},
        {"vertical bar", "https://vexo.example/a|b"},
        {"braces", "https://vexo.example/{x}"},
        {"caret and backquote", "https://vexo.example/^`"},
        {"brackets in the path", "https://vexo.example/[x]"},
        {"bad percent-encoding", "https://vexo.example/%zz"},
        {"cut percent-encoding", "https://vexo.example/%4"},
        {"percent sign at the end", "https://vexo.example/%"},
        {"two fragments", "https://vexo.example/#a#b"},
        {"non-ASCII host", "https://vex\xC3\xB6.example/"},
        {"non-ASCII path", "https://vexo.example/\xC3\xB6"},
        {"percent-encoded host", "https://vexo%2Eexample/"},
    };
    for (const auto& c : cases) EXPECT_FALSE(parseWebUrl(c.url).has_value()) << c.name;
}

}  // namespace
