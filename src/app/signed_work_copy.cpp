/*
 * Takes the signature trailer off a work copy and verifies the remaining payload against the
 * publisher key.
 */
#include "app/signed_work_copy.h"

#include <algorithm>
#include <vector>

#include "signed/publisher_key.h"

bool checkSignedWorkCopy(const std::filesystem::path& workCopy, const char* context, Signature& signature)
{
    signature.fill(0);
    const std::vector<std::uint8_t> trailer = takeSignatureTrailer(workCopy);
    // A trailer shorter than a signature leaves the rest of it zero, and a longer one is cut to
    // size.
    std::copy_n(trailer.begin(), std::min(trailer.size(), signature.size()), signature.begin());
    try {
        return verifySignedFile(signature.data(), workCopy, context, publisherPublicKey.data());
    } catch (const HydrogenError&) {
        return false;
    }
}
