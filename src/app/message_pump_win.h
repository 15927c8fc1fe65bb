#pragma once

// Takes and dispatches every message waiting for the calling thread, then
// returns. The flows call it between phases: a destroyed window leaves a quit
// message behind that would otherwise end the next message loop at once.
void pumpPendingMessages();
