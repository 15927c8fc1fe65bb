/*
 * Checks how the three server addresses and the package index address are built from a product
 * name and an optional server override. With no override, the built-in origin is used and the file
 * names hold the product name in lower case. With an override, only the origin changes: trailing
 * slashes are dropped and a base path is kept. The index address is derived from the package
 * address alone.
 */
#include "app/server_urls.h"

#include <gtest/gtest.h>

TEST(ComposeServerUrls, DefaultServerNamesTheBuiltInProductInLowerCase)
{
    const ServerUrls urls = composeServerUrls("Vexo", "");
    EXPECT_EQ(urls.configUrl, "https://setup.vexo.example/installers/vexo.dat");
    EXPECT_EQ(urls.packageUrl, "https://setup.vexo.example/installers/vexo.pak");
    EXPECT_EQ(urls.metricsUrl, "https://setup.vexo.example/installers/metrics");
    EXPECT_EQ(packageIndexUrlFor(urls.packageUrl), "https://setup.vexo.example/installers/vexo.idx");
}

TEST(ComposeServerUrls, OverrideReplacesTheOriginOfAllThreeAndOfThePackagesIndex)
{
    struct Case {
        const char* name;
        const char* override;
        const char* origin;
    };
    const Case cases[] = {
        {"plain http with port", "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"https kept", "https://mirror.example", "https://mirror.example"},
        {"trailing slash dropped", "http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"several trailing slashes dropped", "http://h//", "http://h"},
        {"base path kept", "http://h/base", "http://h/base"},
    };
    for (const auto& c : cases) {
        const ServerUrls urls = composeServerUrls("Vexo", c.override);
        const std::string origin = c.origin;
        EXPECT_EQ(urls.configUrl, origin + "/installers/vexo.dat") << c.name;
        EXPECT_EQ(urls.packageUrl, origin + "/installers/vexo.pak") << c.name;
        EXPECT_EQ(urls.metricsUrl, origin + "/installers/metrics") << c.name;
        EXPECT_EQ(packageIndexUrlFor(urls.packageUrl), origin + "/installers/vexo.idx") << c.name;
    }
}
