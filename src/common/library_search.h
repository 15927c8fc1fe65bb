#pragma once

// Makes System32 the only folder that libraries are loaded from for the rest
// of the process: never the folder the program was started from, the current
// folder or PATH, where any program of the user could have put a DLL of the
// same name. Each program calls it first in its entry point. False when the
// system refused; elsewhere than Windows there is nothing to do and the answer
// is true.
bool loadLibrariesFromSystem32Only();
