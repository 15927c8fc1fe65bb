#pragma once

// Every process a Windows test starts goes through here: the helper
// programs, setup.exe, Linux programs (which Wine runs when handed their
// path) and this test program again. Some behaviour can only be seen from
// outside a process (its exit code, a setting read at process start): such a
// test runs this program again with one test selected and a marker variable
// that tells that test it is the child, and in which role.

#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/handles_win.h"
#include "system/processes_win.h"

using EnvironmentVariables = std::vector<std::pair<std::wstring, std::wstring>>;

struct ChildSetup {
    EnvironmentVariables environment;  // set for the child only
    std::filesystem::path outputFile;  // takes the child's output when given
    // Without an output file: whether the child writes where this program
    // does (test children, so that their failures show in the log). Other
    // programs get none of this program's handles: one that outlives its
    // test would keep the log's pipe open.
    bool sharesOutput = false;
};

struct StartedProcess {
    bool started = false;
    KernelHandle handle;  // none for a Linux program: Wine hands back no handle for one
};

// Runs `program` with `arguments` (the command line after the quoted program).
StartedProcess startProcess(const std::filesystem::path& program, const std::wstring& arguments,
                            const ChildSetup& setup = {});

// The process's exit code, or STILL_ACTIVE when it has not ended within `timeoutMs`.
DWORD waitForExitCode(HANDLE process, DWORD timeoutMs);

// The running test program.
inline std::filesystem::path thisProgramPath() { return ownExecutablePath(); }

// The role this process was started in as a test child; empty when it is
// not a child.
std::wstring testChildRole();
inline bool isChildRun() { return !testChildRole().empty(); }

// This program again with `--gtest_filter=<gtestFilter>`, as a child in
// `role` (a role may carry values, a URL for instance); its output goes to
// `outputFile` when one is given. Empty when it cannot start.
KernelHandle startTestChild(const std::string& gtestFilter, const std::wstring& role,
                            const std::filesystem::path& outputFile = {});

// What runChildTests answers when the child passed without running a test
// (a filter that matches nothing, or tests that skipped themselves).
constexpr int noChildTestRan = 1000;

// Runs the tests that `filter` selects in a child and waits for it; returns
// its exit code (-1 when it cannot start), or noChildTestRan.
int runChildTests(const std::wstring& filter);
