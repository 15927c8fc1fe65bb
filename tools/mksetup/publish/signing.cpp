/*
 * Signs and reads files whose last bytes are a libhydrogen signature over every byte before them.
 * SignedOutput feeds each piece both to the signing state and to an OutputFile, and finish appends
 * the signature and commits; writeSignedCopy and writeSignedPayload are two ways of feeding it.
 * openSignedInput measures a file and takes its trailer, and signatureMatches and readPayload then
 * use the payload size recorded there.
 */
#include "publish/signing.h"

#include <array>
#include <fstream>

#include "command_error.h"
#include "common/path_text.h"
#include "publish/input_files.h"
#include "signed/signed_file.h"

namespace {

constexpr std::size_t chunkSize = 8192;

}  // namespace

std::string checkedContext(const std::string& context)
{
    if (context.size() != hydro_sign_CONTEXTBYTES)
        throw usageOrIoError("the context must be exactly " + std::to_string(hydro_sign_CONTEXTBYTES)
                             + " bytes, not \"" + context + "\"");
    return context;
}

SignedOutput::SignedOutput(const std::filesystem::path& output, const std::string& context) : file_(output)
{
    // hydro_sign_init reads hydro_sign_CONTEXTBYTES bytes of the context, which is why it must
    // pass checkedContext first.
    hydro_sign_init(&state_, context.data());
}

void SignedOutput::write(std::span<const std::uint8_t> bytes)
{
    hydro_sign_update(&state_, bytes.data(), bytes.size());
    file_.stream().write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file_.stream()) throw usageOrIoError("cannot write " + pathToUtf8(file_.path()));
}

Signature SignedOutput::finish(const SecretKey& secretKey)
{
    Signature signature{};
    // A failed signing throws before anything is appended or committed.
    if (hydro_sign_final_create(&state_, signature.data(), secretKey.data()) != 0)
        throw usageOrIoError("the signing library failed to sign");
    file_.stream().write(reinterpret_cast<const char*>(signature.data()), signature.size());
    file_.commit();
    return signature;
}

void writeSignedCopy(const std::filesystem::path& input, const std::filesystem::path& output,
                     const std::string& context, const SecretKey& secretKey)
{
    std::ifstream in = openInputFile(input);
    SignedOutput out(output, context);
    std::array<char, chunkSize> chunk;
    while (in) {
        in.read(chunk.data(), chunk.size());
        const std::streamsize got = in.gcount();
        // The last, short read sets the fail and end flags, but gcount still counts its bytes, so
        // they are written before the loop stops; bad() alone marks a real read error.
        if (got <= 0) break;
        out.write({reinterpret_cast<const std::uint8_t*>(chunk.data()), static_cast<std::size_t>(got)});
    }
    if (in.bad()) throw usageOrIoError("cannot read " + pathToUtf8(input));
    out.finish(secretKey);
}

void writeSignedPayload(const std::vector<std::uint8_t>& payload, const std::filesystem::path& output,
                        const std::string& context, const SecretKey& secretKey)
{
    SignedOutput out(output, context);
    out.write(payload);
    out.finish(secretKey);
}

SignedInput openSignedInput(const std::filesystem::path& path)
{
    std::ifstream in = openInputFile(path);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A file exactly as long as the trailer is accepted, with an empty payload.
    if (size < static_cast<std::streamoff>(signatureSize))
        throw inputRefused(pathToUtf8(path) + " is too short to carry a signature (" + std::to_string(size)
                           + " bytes, at least 64 needed)");
    SignedInput input{path, static_cast<std::uint64_t>(size) - signatureSize, std::vector<std::uint8_t>(signatureSize)};
    // The trailer is the last signatureSize bytes: a file of N bytes has a payload of its first N
    // minus signatureSize bytes.
    in.seekg(static_cast<std::streamoff>(input.payloadSize));
    in.read(reinterpret_cast<char*>(input.signature.data()), signatureSize);
    if (!in) throw usageOrIoError("cannot read " + pathToUtf8(path));
    return input;
}

bool signatureMatches(const SignedInput& input, const std::string& context, const PublicKey& publicKey)
{
    return verifySignedPayload(input.signature.data(), input.path, input.payloadSize, context, publicKey.data());
}

std::vector<std::uint8_t> readPayload(const SignedInput& input)
{
    std::ifstream in = openInputFile(input.path);
    // Only the payload is read from the start; the trailer past it stays on disk.
    std::vector<std::uint8_t> payload(input.payloadSize);
    in.read(reinterpret_cast<char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
    if (!in) throw usageOrIoError("cannot read " + pathToUtf8(input.path));
    return payload;
}
