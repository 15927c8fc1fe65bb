#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/handles_win.h"
#include "signed/signed_file.h"
#include "signed/streamed_check.h"

// The work copies of the signed files, in the run's private work folder.
// Each is opened once and held: others may read it, but nobody may write,
// rename or delete it while Setup has it open, and the system deletes it when
// Setup lets it go. Its signature is checked through that handle and its
// bytes are used through it, so what was verified is what is used.

// Copies `source` into a new work copy at `workPath` and returns it held.
// Empty when the source cannot be read or the copy cannot be made (nothing is
// left at `workPath` then). `check`, when given, sees every byte copied.
FileHandle copyToWorkCopy(const std::wstring& source, const std::wstring& workPath, StreamedCheck* check = nullptr);

// A new, empty work copy at `workPath`, held, for a download to be written
// through. Empty when something is there already or it cannot be made.
FileHandle createWorkCopy(const std::wstring& workPath);

// Takes the signature off the held work copy into `signature` (all zero
// bytes first, and left so when there is none) and checks what remains
// through the same handle with `context` against the publisher's key.
// `payload`, when given, receives exactly the bytes that were checked. A
// copy that is not open or cannot be read counts as not verified.
bool checkHeldWorkCopy(HANDLE workCopy, const char* context, Signature& signature,
                       std::vector<std::uint8_t>* payload = nullptr);

// The same for a work copy written through its held handle while `check`
// saw every byte that went in: its verdict, without reading the copy again.
// The copy loses its trailer like a checked one; it must be exactly as long
// as what the check saw, and its trailer what the check held back.
bool finishHeldWorkCopyCheck(HANDLE workCopy, StreamedCheck& check, Signature& signature);
