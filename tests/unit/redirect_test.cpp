/*
 * Checks three URL helpers against tables. normalizeUrlPath resolves dot and empty segments,
 * resolveRedirectFrom turns a redirect's location plus the current URL's parts into the next full
 * URL, and requestTarget gives the path and query sent in a request. Each parameterized suite
 * names its instances by the cases' name field.
 */
#include "net/url.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    const char* name;
    const char* path;
    const char* normalized;
};

class NormalizeUrlPath : public testing::TestWithParam<PathCase> {};

TEST_P(NormalizeUrlPath, ResolvesDotSegments)
{
    EXPECT_EQ(normalizeUrlPath(GetParam().path), GetParam().normalized);
}

// Segments that are "." or empty drop, ".." removes the segment before it but stops at the root, a
// trailing slash goes, and an empty path becomes "/". "?" and "#" count as ordinary characters, so
// in "/a/b?x=/../c" the ".." removes "b?x=". GoogleTest allows only letters, digits and
// underscores in instance names, hence the camelCase names.
INSTANTIATE_TEST_SUITE_P(
    Table, NormalizeUrlPath,
    testing::Values(PathCase{"plain", "/a/b/page", "/a/b/page"},
                    PathCase{"parent", "/a/b/../x", "/a/x"},
                    PathCase{"current", "/a/b/./y/", "/a/b/y"},
                    PathCase{"twoParents", "/a/b/../../c", "/c"},
                    PathCase{"parentAboveRoot", "/../../etc/passwd", "/etc/passwd"},
                    PathCase{"emptySegments", "//a///b//", "/a/b"},
                    PathCase{"onlyDots", "/./.././", "/"},
                    PathCase{"empty", "", "/"},
                    PathCase{"root", "/", "/"},
                    PathCase{"dotsInsideNames", "/a/..b/c../.d", "/a/..b/c../.d"},
                    PathCase{"queryIsOrdinary", "/a/b?x=/../c", "/a/c"},
                    PathCase{"fragmentIsOrdinary", "/a/#frag/../b", "/a/b"}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds the parts of the URL being redirected from: the scheme follows secure, and relative
// locations join the directory of path.
UrlParts currentUrl(const char* host, std::uint16_t port, bool secure, const char* path)
{
    UrlParts parts;
    parts.host = host;
    parts.port = port;
    parts.secure = secure;
    parts.path = path;
    return parts;
}

struct RedirectCase {
    const char* name;
    UrlParts current;
    const char* location;
    const char* target;
};

class ResolveRedirectFrom : public testing::TestWithParam<RedirectCase> {};

TEST_P(ResolveRedirectFrom, GivesTheNextUrl)
{
    EXPECT_EQ(resolveRedirectFrom(GetParam().current, GetParam().location), GetParam().target);
}

const UrlParts doc = currentUrl("h.example", 80, false, "/a/b/doc");

INSTANTIATE_TEST_SUITE_P(
    Table, ResolveRedirectFrom,
    testing::Values(
        RedirectCase{"sibling", doc, "page", "http://h.example/a/b/page"},
        RedirectCase{"parent", doc, "../x", "http://h.example/a/x"},
        RedirectCase{"currentDirectoryTrailingSlash", doc, "./y/", "http://h.example/a/b/y"},
        RedirectCase{"rootRelativeUnchanged", doc, "/z?q=1", "http://h.example/z?q=1"},
        RedirectCase{"rootRelativeNotNormalized", doc, "/a/../b", "http://h.example/a/../b"},
        RedirectCase{"absoluteHttp", doc, "http://other.example:81/p", "http://other.example:81/p"},
        RedirectCase{"absoluteHttps", doc, "https://other.example/p", "https://other.example/p"},
        RedirectCase{"upperCaseSchemeIsRelative", doc, "HTTP://other.example/p", "http://h.example/a/b/HTTP:/other.example/p"},
        RedirectCase{"httpsDefaultPortDropped", currentUrl("s.example", 443, true, "/a/doc"), "b",
                     "https://s.example/a/b"},
        RedirectCase{"httpsOtherPortKept", currentUrl("s.example", 8443, true, "/a/doc"), "b",
                     "https://s.example:8443/a/b"},
        RedirectCase{"httpOtherPortKept", currentUrl("h.example", 8080, false, "/doc"), "/b",
                     "http://h.example:8080/b"},
        RedirectCase{"httpOnPort443Kept", currentUrl("h.example", 443, false, "/doc"), "/b",
                     "http://h.example:443/b"},
        RedirectCase{"currentPathWithoutSlash", currentUrl("h.example", 80, false, ""), "x", "http://h.example/x"},
        RedirectCase{"queryAndFragmentKeptInRelative", doc, "next?x=1#top", "http://h.example/a/b/next?x=1#top"},
        RedirectCase{"emptyLocationIsTheDirectory", doc, "", "http://h.example/a/b"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TargetCase {
    const char* name;
    const char* path;
    const char* extra;
    const char* target;
};

class RequestTarget : public testing::TestWithParam<TargetCase> {};

// Everything from "#" in extra is left out, while a query before it is sent.
TEST_P(RequestTarget, SendsTheQueryButNotTheFragment)
{
    UrlParts parts;
    parts.path = GetParam().path;
    parts.extra = GetParam().extra;
    EXPECT_EQ(requestTarget(parts), GetParam().target);
}

INSTANTIATE_TEST_SUITE_P(Table, RequestTarget,
                         testing::Values(TargetCase{"pathOnly", "/a/b", "", "/a/b"},
                                         TargetCase{"query", "/a", "?x=1&y=2", "/a?x=1&y=2"},
                                         TargetCase{"queryAndFragment", "/a", "?x=1#top", "/a?x=1"},
                                         TargetCase{"fragmentOnly", "/a", "#top", "/a"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
