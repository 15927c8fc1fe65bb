#pragma once

#include <cstdint>

#include "common/byte_source.h"

// The bytes a bundle's files take once unpacked, as the bundle declares
// them: each file entry's declared size, and for an entry of unknown size
// the bytes its stream decodes to (counted, not kept). Setup reads it before
// anything of a previous version is removed, so that a package that cannot
// fit, or cannot be read as a bundle at all, is refused while the previous
// version still works. Throws what reading the bundle throws: the source's
// read failure, the JSON library's parse and type errors, "Invalid bundle
// file format" and "Invalid bundle entry at position N". A sum past the
// largest 64-bit value stays there.
std::uint64_t declaredUnpackedSize(const ByteSource& bundle);
