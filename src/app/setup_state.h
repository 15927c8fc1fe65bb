#pragma once

#include <string>
#include <vector>

// The run state shared by the start-up, the flows, the download worker and the
// metric sender. The start-up fills it on the main thread before any other
// thread exists; afterwards it is only read, which is why it needs no lock.
struct SetupState {
    std::string productName;  // UTF-8; the built-in name until the configuration replaces it
    std::string metricsUrl;
    std::string configUrl;
    std::string packageUrl;
    std::string version;
    std::string licenseText;
    std::string websiteUrl;
    std::vector<std::string> initCommands;
    std::vector<std::string> postCommands;
    bool desktopShortcut = false;
    bool metricsEnabled = false;  // nothing is sent before the configuration says so
    bool verySilent = false;
    bool updaterMode = false;
    bool uninstallerMode = false;
    std::string machineId;
    std::string userAgent;
};

extern SetupState setupState;

// A server given with /URL:, always with a scheme; empty when none was given.
extern std::string serverOverride;
