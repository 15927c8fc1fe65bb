#pragma once

#include "common/handles_win.h"

// The windows' typeface at `points` and `weight` (FW_NORMAL, FW_BOLD), sized
// for `dpi`: Segoe UI, or for Japanese, Chinese and Korean the interface font
// Windows has for each.
FontHandle createSegoeUiFont(int points, int weight, int dpi);
