#include "publish/package_index_file.h"

#include <algorithm>
#include <exception>
#include <fstream>

#include "bundle/package_index.h"
#include "command_error.h"
#include "common/path_text.h"
#include "publish/input_files.h"
#include "publish/signing.h"

namespace fs = std::filesystem;

namespace {

// The first `length` bytes of the file: a package's payload, its trailer
// left out.
ByteSource payloadSource(const fs::path& path, std::uint64_t length)
{
    auto stream = std::make_shared<std::ifstream>(openInputFile(path));
    return [stream, path, left = length](std::uint8_t* buffer, std::size_t size) mutable -> std::size_t {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
        if (count == 0) return 0;
        stream->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
        if (static_cast<std::size_t>(stream->gcount()) != count)
            throw usageOrIoError("cannot read " + pathToUtf8(path));
        left -= count;
        return count;
    };
}

Signature signatureOf(const SignedInput& input)
{
    Signature signature{};
    std::copy(input.signature.begin(), input.signature.end(), signature.begin());
    return signature;
}

PackageIndex readIndex(std::span<const std::uint8_t> payload)
{
    try {
        return readPackageIndex(payload);
    } catch (const std::runtime_error& error) {
        throw inputRefused(error.what());
    }
}

std::string hex(std::span<const std::uint8_t> bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

}  // namespace

fs::path indexPathFor(const fs::path& package)
{
    std::string extension = pathToUtf8(package.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    fs::path index = package;
    if (extension == ".pak") return index.replace_extension(".idx");
    return index += ".idx";
}

void writePackageIndex(const fs::path& package, const fs::path& index, const SecretKey& secretKey)
{
    const SignedInput input = openSignedInput(package);
    PackageIndex made;
    try {
        made = indexPackage(payloadSource(package, input.payloadSize), input.payloadSize + signatureSize,
                            signatureOf(input));
    } catch (const CommandError&) {
        throw;
    } catch (const std::exception& error) {
        throw inputRefused("cannot index " + pathToUtf8(package) + ": " + error.what());
    }
    writeSignedPayload(packageIndexPayload(made), index, packageIndexContext, secretKey);
}

void listPackageIndex(std::span<const std::uint8_t> payload, std::ostream& out)
{
    const PackageIndex index = readIndex(payload);
    out << "package\t" << index.packageLength << '\t' << hex(index.packageSignature) << '\n';
    for (const IndexEntry& entry : index.entries) {
        out << entry.kind << '\t';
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
    return indexDescribesPackage(index, input.payloadSize + signatureSize, input.signature);
}
