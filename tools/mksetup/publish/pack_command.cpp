#include <CLI/CLI.hpp>

#include "bundle/bundle_writer.h"
#include "command_error.h"
#include "commands.h"
#include "common/path_text.h"
#include "output_file.h"
#include "publish/key_files.h"
#include "publish/signing.h"
#include "signed/signed_file.h"

namespace fs = std::filesystem;

namespace {

struct PackArguments {
    std::string keyFile;
    std::string version = "1.0";
    bool unknownSize = false;
    std::string folder;
    std::string output;
};

// A package written into the folder it packs would be packed into the next
// package made from that folder.
void ensureOutsideFolder(const fs::path& output, const fs::path& folder)
{
    std::error_code error;
    const fs::path relative = fs::weakly_canonical(output, error).lexically_relative(fs::weakly_canonical(folder, error));
    if (!error && !relative.empty() && *relative.begin() != "..")
        throw usageOrIoError(pathToUtf8(output) + " lies inside the folder being packed; write it elsewhere");
}

void runPack(const PackArguments& arguments)
{
    const fs::path keyPath = pathFromUtf8(arguments.keyFile);
    const fs::path folder = pathFromUtf8(arguments.folder);
    const fs::path output = pathFromUtf8(arguments.output);
    ensureNotAnInput(output, {keyPath});
    ensureOutsideFolder(output, folder);
    const SecretKey secretKey = readSecretKeyFile(keyPath);

    const PackOptions options{arguments.version, arguments.unknownSize ? EntrySize::unknown : EntrySize::known};
    std::vector<std::uint8_t> payload;
    try {
        payload = packFolder(folder, options);
    } catch (const std::exception& error) {
        throw usageOrIoError("cannot pack " + arguments.folder + ": " + error.what());
    }
    writeSignedPayload(payload, output, packageContext, secretKey);
}

}  // namespace

void registerPackCommand(CLI::App& app)
{
    auto* command = app.add_subcommand("pack", "Write OUT.pak: the signed package of the folder DIR");
    auto arguments = std::make_shared<PackArguments>();
    command->add_option("--key", arguments->keyFile, "secret key file (K.key)")->required();
    command->add_option("--version", arguments->version, "the bundle's version text")->capture_default_str();
    command->add_flag("--unknown-size", arguments->unknownSize,
                      "write every file as a stream of unknown size with an end marker");
    command->add_option("DIR", arguments->folder, "folder to pack")->required();
    command->add_option("OUT", arguments->output, "package to write")->required();
    command->callback([arguments] { runPack(*arguments); });
}
