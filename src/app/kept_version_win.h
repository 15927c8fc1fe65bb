#pragma once

#include <string>

#include "app/startup_win.h"

// An upgrade never loses the product: before the previous version's
// uninstaller runs, its installation folder is kept aside, and until the new
// version is complete any failure puts the previous version back as an
// installation of it leaves it. Runs of the product are one at a time (the
// run lock), so one kept copy is all there is.
//
// The copy lives beside the installation folder (on its volume, so files are
// kept as hard links, costing neither space nor time), in a folder only
// administrators can write, made fresh for this run: Program Files\<product>
// .previous-<32 hex digits>. Inside it: "files", the installation folder's
// tree; "entry", the uninstall entry's values as they were (when there was
// one); and "kept", written last, which says the copy is whole and is the
// version to put back. Whoever removes the copy takes "kept" away first, so
// that a run ended at any moment leaves either a copy to put back or one to
// throw away, never a doubt.

enum class KeepOutcome {
    nothingToKeep,  // no version whose uninstaller can run (its own program and verified data file)
    kept,
    failed,  // a file could not be kept: nothing of the previous version may go
};

// Keeps the installed version aside. Called before anything of it is
// removed; the installation folder is not changed.
KeepOutcome keepPreviousVersion(const StartupValues& values);

// Whether this run keeps a previous version aside.
bool previousVersionKept();

// The kept copy of the installation folder, with a trailing backslash, while
// this run keeps one; empty otherwise.
std::wstring keptVersionFolder();

// Where the kept copy holds the installed file `relativePath` (relative to
// the installation folder, backslashes between its parts); empty when it
// holds no such file or nothing is kept.
std::wstring keptFilePath(const std::wstring& relativePath);

// After the previous version's uninstaller: removes each of its files that is
// still in the installation folder as the very file that is kept (the same
// bytes on disk), so that nothing written there later changes the kept copy.
// False when one of them cannot be removed (held open by another program):
// the new version cannot be put in its place.
bool previousFilesReleased(const StartupValues& values);

// Puts the kept version back: the installation folder holds its files byte
// for byte and nothing else, its "init" commands run again, its links and its
// uninstall entry are made again as its installation made them. Then the
// kept copy goes. Does nothing when nothing is kept.
void putBackPreviousVersion(const StartupValues& values);

// The new version is complete: the kept copy goes.
void discardKeptVersion();

// Whether a run that was ended left a kept copy of the product.
bool keptVersionsLeft(const StartupValues& values);

// A run that was ended while it kept a version aside left the copy: the
// version is put back when the copy says so, and the copy goes either way.
// Called before a run looks for the installed version.
void recoverKeptVersions(const StartupValues& values);
