#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/languages.h"
#include "text/texts.h"

// The language of this run: chosen once during start-up, on the main thread
// before any other thread exists, and only read afterwards.
Language displayLanguage();
void setDisplayLanguage(Language language);

// The texts of the run's language.
const TextTable& texts();

// The language a run speaks: the one the command line forces, else (for the
// uninstaller) the one the installation used, else the user's own. Each is a
// language tag, empty when not known; a tag Setup does not speak counts as
// none. English when nothing fits.
Language chooseLanguage(std::string_view forcedTag, std::string_view installedTag, std::string_view userTag);

// The licence to show in `language`: the configuration's text for that
// language's tag when it has one, else its general licence.
std::string licenseTextFor(Language language, const std::string& generalText,
                           const std::vector<std::pair<std::string, std::string>>& textsByTag);
