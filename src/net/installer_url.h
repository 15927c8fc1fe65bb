#pragma once

#include <string>

#include "app/setup_state.h"

// The address of one of the product's files on the default server:
// "https://" + host + "/installers/" + the run's product name in lower case
// (ASCII letters only, bytes otherwise unchanged, no percent-encoding) +
// extension (with its dot, e.g. ".pak").
std::string composeInstallerUrl(const SetupState& state, const std::string& extension);
