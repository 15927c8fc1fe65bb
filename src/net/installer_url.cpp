#include "net/installer_url.h"

#include "common/build_info.h"

namespace {

// Only ASCII letters change, whatever the locale: UTF-8 bytes of other
// letters must reach the server untouched.
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string composeInstallerUrl(const SetupState& state, const std::string& extension)
{
    std::string url = std::string("https://") + defaultServerHost + "/installers/";
    for (const char c : state.productName) url += asciiLower(c);
    return url + extension;
}
