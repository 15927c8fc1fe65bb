#pragma once

#include <cstdint>
#include <ostream>
#include <span>

// Lists a package's bundle as Setup would extract it, one line per entry:
// kind, size of the file Setup would write ("-" for other kinds) and name,
// separated by tabs. Throws an input-refused error with Setup's own failure
// text for anything Setup would fail on, after the lines of the entries
// before it.
void listPackage(std::span<const std::uint8_t> payload, std::ostream& out);
