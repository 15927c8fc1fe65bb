#pragma once

#include <string>
#include <vector>

// The command line as UTF-8 strings. On Windows, main's argv is in the ANSI
// code page and loses every character outside it, so paths with such names
// would not be found; there the arguments are taken from the wide command line.
std::vector<std::string> utf8Arguments(int argc, char** argv);
