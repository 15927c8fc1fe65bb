#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The names of the system-wide objects through which the Setups of one
// product keep out of each other's way. They are made from the built-in
// product name, which Setup knows before it reads anything, so the lock is
// taken first thing; in the Global namespace, so Setups in other sessions
// see them too.
//
// A per-user product's Setups keep out of the way of the same user's only
// (`userSid`, the user's SID; empty for a machine-wide product): two users
// install it at once, each into their own folders. Its names stay in the
// Global namespace all the same, because one user may be signed in to
// several sessions at a time, which share that user's folders.

// The mutex that the running Setup or uninstaller of the product holds.
std::wstring runLockName(std::wstring_view productName, std::wstring_view userSid);

// The event the installer holds while it runs the previous version's
// uninstaller, naming its own process: the uninstaller finds the lock held
// and goes on only when that process is its ancestor, as part of the same
// run.
std::wstring upgradeHandoverName(std::wstring_view productName, std::uint32_t installerProcessId,
                                 std::wstring_view userSid);

// The event an uninstaller's removal script holds until it has removed the
// product's folder: a Setup waits for it before it looks for a previous
// version, and after it has run one's uninstaller.
std::wstring pendingRemovalName(std::wstring_view productName, std::wstring_view userSid);
