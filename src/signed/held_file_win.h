#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Signed files that the caller holds open. Setup opens each work copy once,
// so that no other process may write, rename or delete it, and keeps that
// handle from the signature check to the last use of the bytes: what was
// checked is then exactly what is used.

// Cuts the 64-byte signature off the end of the file through the handle
// (which needs read and write access) and returns it; the file keeps only
// its payload. Empty, with the file unchanged, when the file is shorter than
// a signature or any step fails.
std::vector<std::uint8_t> takeSignatureTrailer(HANDLE file);

// Checks the signature against the whole file, read through the handle from
// its first byte. `checkedBytes`, when given, receives the bytes that were
// checked. A read that fails counts as a mismatch; a context that is not 8
// bytes throws HydrogenError.
bool verifyHeldFile(const std::uint8_t* signature, HANDLE file, const std::string& context,
                    const std::uint8_t* publicKey, std::vector<std::uint8_t>* checkedBytes = nullptr);
