#pragma once

#include <string>
#include <vector>

#include "common/handles_win.h"

// Running the product's commands, opening the installed program and stopping
// the programs that run from the installation directory. Text is UTF-8 and
// handed to the wide system calls. Nothing here shows a message.

// The system folder (System32) as the system reports it, without a trailing
// backslash; empty when unknown. Programs Setup runs come from here by full
// path, never from a search by name.
std::wstring systemFolder();

// The running program's full path, however long; empty when the system
// cannot tell.
std::wstring ownExecutablePath();

// Starts `program` (a full path) hidden and without a console window, with
// `commandLine` (the program's own name first) in `workingDirectory` (empty:
// the caller's current directory). With `inherited` (an inheritable handle),
// the child gets that one handle and no other. Empty when it could not be
// started.
KernelHandle startHidden(const std::wstring& program, std::wstring commandLine, const std::wstring& workingDirectory,
                         HANDLE inherited = nullptr);

// Waits until a started process has ended. A thread with windows passes a
// wait that keeps taking their messages meanwhile, so that they keep
// answering however long the process runs.
using ProcessWait = void (*)(HANDLE process);

// Waits for the process and nothing else.
void waitForProcess(HANDLE process);

// Runs "cmd.exe /c " + command, hidden, in the working directory (empty: the
// caller's current directory) and waits for it with `wait`. True exactly
// when it ran and exited with code 0. The command is appended unchanged,
// quotes and all.
bool runCommand(const std::string& command, const std::string& workingDirectory, ProcessWait wait = waitForProcess);

// Runs each command in order; a failing one does not stop the list.
void runCommands(const std::vector<std::string>& commands, const std::string& workingDirectory,
                 ProcessWait wait = waitForProcess);

// Opens the file with the shell's "open" verb without waiting. True when the
// shell accepted the request.
bool openWithShell(const std::string& path);

// Ends every process whose executable lies in the directory (letter case
// ignored, trailing backslash optional), except the calling process. Does
// not wait for them. An empty directory ends nothing.
void terminateProcessesInDirectory(const std::string& directory);
