#pragma once

#include "common/handles_win.h"

// The windows' typeface at `points` and `weight` (FW_NORMAL, FW_BOLD), sized
// for `dpi`.
FontHandle createSegoeUiFont(int points, int weight, int dpi);
