#pragma once

#include <string>
#include <string_view>
#include <vector>

// Cuts the command line at every single space: two adjacent spaces give an
// empty token, a trailing space gives none. Tabs and quotes mean nothing.
std::vector<std::string> splitCommandLine(std::string_view text);

// What the command line asks for. An empty serverOverride means none.
struct Switches {
    bool verySilent = false;
    bool updaterMode = false;
    std::string serverOverride;
    std::string languageTag;  // from /LANG=, only a tag of a language Setup speaks
};

// Unknown tokens are ignored without a message, repeated switches are
// harmless, and a later /URL: or /LANG= replaces an earlier one. /LANG= with a
// tag of no language Setup speaks is ignored like an unknown token.
Switches parseSwitches(const std::vector<std::string>& tokens);

// Copies the switches into the run state and serverOverride.
void applySwitches(const Switches& switches);
