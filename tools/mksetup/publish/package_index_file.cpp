/*
 * Writes, lists and checks the signed index file kept beside a package. The index payload is built
 * and parsed by the bundle code; here it is signed into its own file, printed as tab-separated
 * text, or compared with the length and trailer of a signed package file. Every parse goes through
 * readIndex, so a bad index is always reported as refused input.
 */
#include "publish/package_index_file.h"

#include <algorithm>

#include "bundle/package_index.h"
#include "command_error.h"
#include "common/path_text.h"
#include "publish/signing.h"

namespace fs = std::filesystem;

namespace {

PackageIndex readIndex(std::span<const std::uint8_t> payload)
{
    try {
        return readPackageIndex(payload);
    } catch (const std::runtime_error& error) {
        // The parser's text is kept, but the error leaves as input refused rather than as a
        // runtime error.
        throw inputRefused(error.what());
    }
}

std::string hex(std::span<const std::uint8_t> bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        // High nibble first, in lower case: the byte 0xA5 becomes "a5".
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

}  // namespace

fs::path indexPathFor(const fs::path& package)
{
    // Only this copy of the extension is lowered, so "Setup.PAK" still matches and becomes
    // "Setup.idx" with the stem's case kept.
    std::string extension = pathToUtf8(package.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    fs::path index = package;
    if (extension == ".pak") return index.replace_extension(".idx");
    return index += ".idx";
}

void writePackageIndex(const PackageIndex& made, const fs::path& index, const SecretKey& secretKey)
{
    writeSignedPayload(packageIndexPayload(made), index, packageIndexContext, secretKey);
}

void listPackageIndex(std::span<const std::uint8_t> payload, std::ostream& out)
{
    const PackageIndex index = readIndex(payload);
    out << "package\t" << index.packageLength << '\t' << hex(index.packageSignature) << '\n';
    for (const IndexEntry& entry : index.entries) {
        out << entry.kind << '\t';
        // Other entries get five "-" columns, so every line has the same seven tab-separated
        // fields.
        if (entry.isFile())
            out << entry.size << '\t' << entry.dataOffset << '\t' << entry.dataLength << '\t' << hex(entry.digest)
                << '\t' << hex(entry.dataDigest);
        else
            out << "-\t-\t-\t-\t-";
        out << '\t' << entry.name << '\n';
    }
}

bool indexMatchesPackageFile(std::span<const std::uint8_t> indexPayload, const fs::path& package)
{
    const PackageIndex index = readIndex(indexPayload);
    const SignedInput input = openSignedInput(package);
    // The length passed is the whole file's, payload plus trailer, and the signature is the
    // trailer read from the package.
    return indexDescribesPackage(index, input.payloadSize + signatureSize, input.signature);
}
