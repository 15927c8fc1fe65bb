#pragma once

#include <windows.h>

#include "common/byte_source.h"

// Reads a file that the caller holds open, from its first byte to its end:
// the first read moves the handle's file pointer to the start, and each read
// goes on from where the last one ended. So one such source at a time per
// handle; the handle must stay open while the source is used. (Reads at
// explicit offsets would spare the file pointer, but under Wine each costs a
// round trip to its server, several times the whole read.) A failing read
// throws (throwReadFailure).
ByteSource heldFileSource(HANDLE file);
