// A Content-Range header comes from whatever server answers a resumed
// download; its reading must hold up against any bytes, and whatever it
// accepts must be a range that fits its file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/content_range.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto range = parseContentRange(input);
    if (!range) return 0;
    if (range->last < range->first) std::abort();
    if (range->completeLength && range->last >= *range->completeLength) std::abort();
    return 0;
}
