#pragma once

#include <stdexcept>
#include <string>

// Every command ends in one of three exit codes; a failing command throws one
// of these and main prints its text as the single line on stderr.
enum ExitCode : int { exitSuccess = 0, exitInputRefused = 1, exitUsageOrIo = 2 };

struct CommandError : std::runtime_error {
    CommandError(ExitCode code, const std::string& message) : std::runtime_error(message), exitCode(code) {}
    ExitCode exitCode;
};

// The input was read but is not acceptable: bad signature, malformed content.
inline CommandError inputRefused(const std::string& message) { return {exitInputRefused, message}; }

// The command could not do its work: wrong arguments, unreadable or
// unwritable files, malformed key files.
inline CommandError usageOrIoError(const std::string& message) { return {exitUsageOrIo, message}; }
