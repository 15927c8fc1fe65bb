#pragma once

#include <string>
#include <string_view>
#include <vector>

// The batch script that removes the uninstaller and its folder once the
// uninstaller has ended: it retries deleting the executable until that
// succeeds, removes the product's directory tree, and finally hands the
// removal of its own folder (the uninstaller's private work folder, which
// holds the script) to a detached interpreter: an interpreter cannot remove
// the folder of the script it is still reading. That interpreter and the
// pause before it (PING.EXE) are taken by full path from the system folder,
// never looked up by name.
//
// The command interpreter reads a batch file in the OEM code page, so paths
// are written into the script only when all are printable ASCII (their
// percent signs doubled, as the interpreter expands %...% even inside
// quotes). Otherwise every path reaches the script through an environment
// variable that the starting process sets for itself (the script inherits
// it); the script text then stays ASCII. The work folder and the system
// folder pass through the detached interpreter once more; both are the
// system's own paths, which hold no percent signs.

struct EnvironmentVariable {
    std::string name;
    std::string value;  // UTF-8
};

struct CleanupScript {
    std::string text;                              // six lines, each ending in CR LF
    std::vector<EnvironmentVariable> environment;  // to set before starting it; empty when the paths are written in
};

// All UTF-8.
struct CleanupPaths {
    std::string executable;    // the uninstaller, deleted once it has ended
    std::string directory;     // the product's folder, removed as given (with its trailing backslash)
    std::string workFolder;    // the folder holding the script, removed last (no trailing backslash)
    std::string systemFolder;  // where cmd.exe and PING.EXE are (no trailing backslash)
};

inline constexpr std::string_view cleanupExecutableVariable = "SETUP_CLEANUP_EXE";
inline constexpr std::string_view cleanupDirectoryVariable = "SETUP_CLEANUP_DIR";
inline constexpr std::string_view cleanupWorkFolderVariable = "SETUP_CLEANUP_WORK";
inline constexpr std::string_view cleanupSystemFolderVariable = "SETUP_CLEANUP_SYSTEM";

CleanupScript cleanupScript(const CleanupPaths& paths);

// Whether `scriptText` is a script of cleanupScript that removes `directory`
// (UTF-8, as given to it). A script whose paths reach it through the
// environment names none, and so is no script of any directory here.
bool scriptRemovesDirectory(std::string_view scriptText, std::string_view directory);
