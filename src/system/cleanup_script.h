#pragma once

#include <string>
#include <string_view>
#include <vector>

// The batch script that removes the uninstaller and its folder once the
// uninstaller has ended: it retries deleting the executable until that
// succeeds, removes the directory tree, then deletes itself.
//
// The command interpreter reads a batch file in the OEM code page, so a path
// is written into the script only when it is printable ASCII (its percent
// signs doubled, as the interpreter expands %...% even inside quotes).
// Other paths reach the script through environment variables that the
// starting process sets for itself (the script inherits them); the script
// text then stays ASCII.

struct EnvironmentVariable {
    std::string name;
    std::string value;  // UTF-8
};

struct CleanupScript {
    std::string text;                              // six lines, each ending in CR LF
    std::vector<EnvironmentVariable> environment;  // to set before starting it; empty when the paths are written in
};

inline constexpr std::string_view cleanupExecutableVariable = "SETUP_CLEANUP_EXE";
inline constexpr std::string_view cleanupDirectoryVariable = "SETUP_CLEANUP_DIR";

// Both paths are UTF-8; the directory is removed as given (with its
// trailing backslash).
CleanupScript cleanupScript(std::string_view executablePath, std::string_view directory);
