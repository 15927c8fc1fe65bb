#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup_paths.h"
#include "app/work_copies_win.h"

// What the start-up hands to the flows besides the run state.
struct StartupValues {
    int showCommand = 0;  // as Windows passed it; used to show progress windows
    StartupPaths paths;
    // The running executable, held until Setup ends so that the uninstaller
    // is copied from it; null in uninstall mode, or when it could not be held.
    HANDLE executable = nullptr;
    std::vector<std::uint8_t> configPayload;  // the configuration's bytes exactly as verified
    Signature configSignature{};              // appended again to the uninstaller's data file
    std::wstring installDir;                  // with a trailing backslash
    std::string installDirUtf8;
};

// Reads the command line and the run mode, makes the run's private work
// folder, copies, verifies and reads the signed configuration into the run
// state, and computes the installation directory. Returns false when the run
// must end with exit code -1 (the user has been told unless the run is
// silent). Ends the process itself when the uninstaller's configuration
// cannot be copied or a download fails.
bool runStartup(std::string_view commandLine, StartupValues& values);

// Runs `body` and returns its exit code. An exception that escapes it ends
// the run with exit code -1 and, unless the run is silent, a box with its
// text, so that no failure ends Setup without a word or an exit code.
int runReportingErrors(const std::function<int()>& body);
