/*
 * Adds the unpack subcommand, which extracts a signed package into a folder as Setup does. The
 * package is copied into a new temporary folder, the trailer is taken off the copy and checked
 * against a public key if one is given, and the stripped copy is extracted. The folder goes when
 * the copy goes out of scope, after a failure too.
 */
#include <algorithm>
#include <array>
#include <iomanip>
#include <iostream>
#include <optional>
#include <random>

#include <CLI/CLI.hpp>

#include "bundle/extract_bundle.h"
#include "command_error.h"
#include "commands.h"
#include "common/path_text.h"
#include "publish/input_files.h"
#include "publish/key_files.h"
#include "signed/signed_file.h"

namespace fs = std::filesystem;

namespace {

struct UnpackArguments {
    std::string publicKeyFile;
    bool progress = false;
    std::string file;
    std::string folder;
};

// Setup takes the signature off a copy of the package, never the package
// itself; so does unpack, in a folder of its own under the temporary folder.
class TemporaryCopy {
public:
    explicit TemporaryCopy(const fs::path& source)
    {
        // Names are drawn until create_directory makes a new folder: it returns false without an
        // error when the name exists, so only a real error ends the loop early.
        std::random_device random;
        std::error_code error;
        do {
            folder_ = fs::temp_directory_path() / ("mksetup-unpack-" + std::to_string(random()));
        } while (!fs::create_directory(folder_, error) && !error);
        if (error) throw usageOrIoError("cannot make a temporary folder: " + error.message());
        path_ = folder_ / "setup.pak";
        if (!fs::copy_file(source, path_, error))
            throw usageOrIoError("cannot copy " + pathToUtf8(source) + ": " + error.message());
    }
    ~TemporaryCopy()
    {
        // Errors are ignored, as a destructor that threw while unwinding would end the program.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path folder_;
    fs::path path_;
};

void printProgress(float fraction, const std::string& message)
{
    // Four fixed decimals, one line per report, flushed at once: a half-way report prints
    // "0.5000", a tab and the message.
    std::cout << std::fixed << std::setprecision(4) << fraction << '\t' << message << std::endl;
}

void runUnpack(const UnpackArguments& arguments)
{
    std::optional<PublicKey> publicKey;
    // Without --pub no key is read and nothing is checked, but the trailer is still removed before
    // extraction.
    if (!arguments.publicKeyFile.empty()) publicKey = readPublicKeyFile(pathFromUtf8(arguments.publicKeyFile));
    const fs::path package = pathFromUtf8(arguments.file);
    openInputFile(package);  // says why a package cannot be read
    const TemporaryCopy copy(package);

    // The caller protocol of Setup: trailer into a zeroed buffer, checked
    // against the stripped copy.
    std::array<std::uint8_t, signatureSize> signature{};
    const std::vector<std::uint8_t> trailer = takeSignatureTrailer(copy.path());
    // Any other size means the file was shorter than a signature; a full trailer is copied into
    // the zeroed buffer.
    if (trailer.size() != signatureSize) throw inputRefused(arguments.file + " is too short to carry a signature");
    std::copy(trailer.begin(), trailer.end(), signature.begin());
    if (publicKey && !verifySignedFile(signature.data(), copy.path(), packageContext, publicKey->data()))
        throw inputRefused(arguments.file + ": the signature does not match this key, or the file was changed");

    // A default ExtractionProgress tests false, which also keeps the closing report below from
    // being printed.
    const ExtractionProgress progress = arguments.progress ? ExtractionProgress(printProgress) : ExtractionProgress();
    try {
        // Any standard exception from extraction leaves as refused input with its own text; the
        // temporary folder is removed as the stack unwinds.
        extractBundle(pathFromUtf8(arguments.folder), copy.path(), progress);
    } catch (const std::exception& error) {
        throw inputRefused(error.what());
    }
    // As the install flow does once extraction has returned.
    if (progress) progress(1.0f, "Complete");
}

}  // namespace

void registerUnpackCommand(CLI::App& app)
{
    auto* command = app.add_subcommand("unpack", "Extract FILE.pak into DIR exactly as Setup does");
    auto arguments = std::make_shared<UnpackArguments>();
    command->add_option("--pub", arguments->publicKeyFile, "check the signature with this public key first");
    command->add_flag("--progress", arguments->progress, "print every progress report as FRACTION<TAB>MESSAGE");
    command->add_option("FILE", arguments->file, "signed package, read in place and unpacked from a copy")->required();
    command->add_option("DIR", arguments->folder, "folder to extract into")->required();
    command->callback([arguments] { runUnpack(*arguments); });
}
