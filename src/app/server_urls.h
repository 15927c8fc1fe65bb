#pragma once

#include <string>

// The three addresses Setup talks to. Both installer files are always named
// after the built-in product, whatever the configuration later says.
struct ServerUrls {
    std::string configUrl;
    std::string packageUrl;
    std::string metricsUrl;
};

// With no server override, the default server host over https. An override
// (which already carries its scheme) replaces that origin for all three; a
// trailing "/" of it is dropped so the paths do not start with "//".
ServerUrls composeServerUrls(const std::string& builtInProduct, const std::string& serverOverride);

// The package's signed index lies beside it, as NAME.idx beside NAME.pak:
// same origin, same path, whatever the server.
std::string packageIndexUrlFor(const std::string& packageUrl);
