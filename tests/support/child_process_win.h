#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "common/handles_win.h"

// Some behaviour can only be seen from outside a process (its exit code, a
// DPI read at start-up). These start the running test program again with
// one test selected and a marker variable that tells that test it is the
// child; the child's output goes to a file.

// The marker's value in this process, empty when it is not a child.
std::wstring testChildRole();

KernelHandle startTestChild(const std::string& gtestFilter, const std::wstring& role,
                            const std::filesystem::path& outputFile);

// The child's exit code, or STILL_ACTIVE when it has not ended within `timeoutMs`.
DWORD waitForExitCode(HANDLE process, DWORD timeoutMs);
