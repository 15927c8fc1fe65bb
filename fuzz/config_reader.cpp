// The configuration reader gets the payload of a signed file; the signature
// keeps strangers out, but a reader that crashes on a malformed payload would
// still take Setup (and mksetup inspect, which reads unverified files) down.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "signed/setup_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SetupConfig config;
    config.loadFromBytes(std::vector<std::uint8_t>(data, data + size));
    // Every accessor must cope with whatever the reader made of the bytes.
    const ConfigValues values = readConfigValues(config);
    (void)values;
    return 0;
}
