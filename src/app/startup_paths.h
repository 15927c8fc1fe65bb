#pragma once

#include <string>
#include <string_view>

// Where the signed files are read from and where their work copies go. The
// source names follow the built-in product name, never the configured one,
// because they are needed before the configuration is read.
struct StartupPaths {
    std::wstring configSourcePath;
    std::wstring configWorkPath;
    std::wstring packageSourcePath;
    std::wstring packageWorkPath;
    std::wstring packageIndexWorkPath;
    std::wstring packagePiecesWorkPath;  // the ranges of the package an upgrade fetched
};

// `moduleDirectory` has no trailing separator, `workDirectory` has one.
StartupPaths buildStartupPaths(std::wstring_view moduleDirectory, std::wstring_view workDirectory,
                               std::wstring_view productName, bool uninstallerMode);

// The product's folder under Program Files, always ending in a backslash.
std::wstring installDirectoryFor(std::wstring_view programFiles, std::wstring_view productName);
