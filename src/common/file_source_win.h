#pragma once

#include <windows.h>

#include "common/byte_source.h"

// Reads a file that the caller holds open, from its first byte to its end.
// The source keeps its own offset and reads at it, so it starts at the first
// byte wherever earlier reads or writes left the handle's file pointer. The
// handle must stay open while the source is used. A failing read throws
// (throwReadFailure).
ByteSource heldFileSource(HANDLE file);
