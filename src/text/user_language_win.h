#pragma once

#include <string>

// The tag of the user's Windows display language ("de-DE"), empty when the
// system cannot name it.
std::string userLanguageTag();
