#pragma once

#include <string>
#include <string_view>

// The plain edit control breaks lines only at CR LF, while licence texts are
// often written with bare line feeds. Every line feed not already preceded
// by a carriage return gets one; nothing else in the text changes.
std::string withCrLfLineEnds(std::string_view text);
