#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/signed_work_copy.h"
#include "app/startup_paths.h"

// What the start-up hands to the flows besides the run state.
struct StartupValues {
    int showCommand = 0;  // as Windows passed it; used to show progress windows
    StartupPaths paths;
    Signature configSignature{};  // appended again to the uninstaller's data file
    std::wstring installDir;      // with a trailing backslash
    std::string installDirUtf8;
};

// Reads the command line and the run mode, copies, verifies and reads the
// signed configuration into the run state, and computes the installation
// directory. Returns false when the run must end with exit code -1 (the user
// has been told unless the run is silent). Ends the process itself when the
// configuration cannot be copied.
bool runStartup(std::string_view commandLine, StartupValues& values);

// Program Files as the system reports it; "C:\Program Files\" when it cannot.
std::wstring programFilesFolder();

// Runs `body` and returns its exit code. An exception that escapes it ends
// the run with exit code -1 and, unless the run is silent, a box with its
// text, so that no failure ends Setup without a word or an exit code.
int runReportingErrors(const std::function<int()>& body);
