/*
 * Builds the configuration, package and metrics addresses. The installer file paths always come
 * from the default installer URL for the built-in product, so an override only replaces the origin
 * in front of them. The package index address is the package address with its extension swapped.
 */
#include "app/server_urls.h"

#include "common/build_info.h"
#include "net/installer_url.h"

namespace {

std::string defaultInstallerUrl(const std::string& builtInProduct, const std::string& extension)
{
    SetupState state;
    state.productName = builtInProduct;
    return composeInstallerUrl(state, extension);
}

std::string originWithoutTrailingSlashes(std::string origin)
{
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    return origin;
}

// The path part of an installer address, from the first "/installers/".
std::string installerPath(const std::string& builtInProduct, const std::string& extension)
{
    const std::string defaultUrl = defaultInstallerUrl(builtInProduct, extension);
    return defaultUrl.substr(defaultUrl.find("/installers/"));
}

}  // namespace

ServerUrls composeServerUrls(const std::string& builtInProduct, const std::string& serverOverride)
{
    if (serverOverride.empty()) {
        return {defaultInstallerUrl(builtInProduct, ".dat"), defaultInstallerUrl(builtInProduct, ".pak"),
                std::string("https://") + defaultServerHost + "/installers/metrics"};
    }
    const std::string origin = originWithoutTrailingSlashes(serverOverride);
    return {origin + installerPath(builtInProduct, ".dat"), origin + installerPath(builtInProduct, ".pak"),
            origin + "/installers/metrics"};
}

std::string packageIndexUrlFor(const std::string& packageUrl)
{
    const std::string extension = ".pak";
    // For example, ".../Vexo-setup.pak" gives ".../Vexo-setup.idx", while an address not ending in
    // ".pak", such as ".../pkg", gives ".../pkg.idx".
    if (!packageUrl.ends_with(extension)) return packageUrl + ".idx";
    return packageUrl.substr(0, packageUrl.size() - extension.size()) + ".idx";
}
