#pragma once

#include <windows.h>

#include <vector>

// The processes the calling process descends from, nearest first, at most
// `levels` of them, each checked to be older than its child (see
// process_ancestry.h). The chain ends at a process that cannot be opened.
std::vector<DWORD> ancestorsOfThisProcess(int levels);
