/*
 * Implements mksetup keygen: makes one signing key pair, with the secret half in NAME.key,
 * readable by its owner only, and the public half in NAME.pub, both as hex text. Both names are
 * checked first, so nothing is written when either file already exists. Each file is written
 * through its own OutputFile, so each appears complete or not at all.
 */
#include <iostream>

#include <CLI/CLI.hpp>

#include "command_error.h"
#include "commands.h"
#include "common/path_text.h"
#include "output_file.h"
#include "publish/key_files.h"

namespace {

void writeKeyFile(const std::filesystem::path& path, const std::string& text, OutputFile::Access access)
{
    OutputFile file(path, access);
    file.stream() << text;
    file.commit();
}

void runKeygen(const std::string& name)
{
    const std::filesystem::path secretPath = pathFromUtf8(name + ".key");
    const std::filesystem::path publicPath = pathFromUtf8(name + ".pub");
    // Overwriting a secret key would lose the only way to sign for the
    // Setups already built with its public half.
    for (const auto& path : {secretPath, publicPath}) {
        std::error_code error;
        // If the check itself fails, the path counts as existing, so a name that cannot be checked
        // is refused.
        if (std::filesystem::exists(path, error) || error)
            throw usageOrIoError(pathToUtf8(path) + " already exists; remove it or choose another name");
    }

    hydro_sign_keypair keyPair;
    hydro_sign_keygen(&keyPair);
    // Access::ownerOnly restricts the partial file before any key byte is written into it.
    writeKeyFile(secretPath, keyFileText(keyPair.sk, sizeof keyPair.sk), OutputFile::Access::ownerOnly);
    writeKeyFile(publicPath, keyFileText(keyPair.pk, sizeof keyPair.pk), OutputFile::Access::normal);
    std::cout << "wrote " << pathToUtf8(secretPath) << " and " << pathToUtf8(publicPath) << '\n';
}

}  // namespace

void registerKeygenCommand(CLI::App& app)
{
    auto* command = app.add_subcommand("keygen", "Make a key pair: NAME.key (secret, mode 0600) and NAME.pub");
    // The name is held in a shared_ptr captured by the callback, so it outlives this function
    // until CLI11 parses into it.
    auto name = std::make_shared<std::string>();
    command->add_option("NAME", *name, "path and base name of the two key files")->required();
    command->callback([name] { runKeygen(*name); });
}
