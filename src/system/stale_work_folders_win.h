#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

// A run removes its private work folder as it ends; a run that is killed, or
// a machine that loses power, leaves it behind. Each run therefore removes
// such leftovers when it starts, so they do not pile up in the system's
// temporary folder.
//
// A folder counts as left over only when all of this holds:
// - its name is one of the prefixes and 32 hex digits, the names runs give
//   their folders;
// - no run holds it (a run holds its folder open from the moment it has made
//   it until it ends, see holdFolder);
// - it holds nothing but files, and not an uninstaller's removal script
//   ("cleanup.bat"), which goes on after its uninstaller has ended and
//   removes its folder itself;
// - every file in it can be deleted (a file still open elsewhere cannot).
// Anything else is left exactly as it is. Links are never followed: the
// folder and each file are checked through the handle that deletes them.
void removeStaleWorkFolders(const std::wstring& parent, std::initializer_list<std::wstring_view> prefixes);

// An uninstaller's removal script that was ended before it finished (with
// the run that started it, by whoever ended that) never removes its folder,
// and removeStaleWorkFolders leaves a folder with a script alone. This
// removes such folders of `prefix`'s names under the same conditions, the
// script included, when `isStale` (given the script's text, read through
// the handle that found it a plain file) says that nothing runs it any more.
void removeStaleScriptFolders(const std::wstring& parent, std::wstring_view prefix,
                              const std::function<bool(std::string_view)>& isStale);
