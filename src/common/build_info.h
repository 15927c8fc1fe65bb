#pragma once

// Values fixed when the program is configured (CMake cache variables).
extern const char* const builtInProductName;
extern const char* const defaultServerHost;
