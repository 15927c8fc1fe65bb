/*
 * Adds the sign subcommand, which copies any file to a new file with its signature, made under a
 * secret key and a checked context, appended.
 */
#include <CLI/CLI.hpp>

#include "commands.h"
#include "common/path_text.h"
#include "output_file.h"
#include "publish/key_files.h"
#include "publish/signing.h"

namespace {

struct SignArguments {
    std::string keyFile;
    std::string context;
    std::string input;
    std::string output;
};

void runSign(const SignArguments& arguments)
{
    // The context is checked before any file is opened, so a wrong context fails before the key is
    // read.
    const std::string context = checkedContext(arguments.context);
    const auto keyPath = pathFromUtf8(arguments.keyFile);
    const auto inputPath = pathFromUtf8(arguments.input);
    const auto outputPath = pathFromUtf8(arguments.output);
    ensureNotAnInput(outputPath, {inputPath, keyPath});
    writeSignedCopy(inputPath, outputPath, context, readSecretKeyFile(keyPath));
}

}  // namespace

void registerSignCommand(CLI::App& app)
{
    auto* command = app.add_subcommand("sign", "Write OUT: IN followed by its 64-byte signature");
    // Shared so that the callback keeps the fields alive after this function returns; CLI11 fills
    // them while parsing, before the callback runs.
    auto arguments = std::make_shared<SignArguments>();
    command->add_option("--key", arguments->keyFile, "secret key file (K.key)")->required();
    command->add_option("--context", arguments->context, "signature context, exactly 8 bytes")->required();
    command->add_option("IN", arguments->input, "file to sign")->required();
    command->add_option("OUT", arguments->output, "signed file to write")->required();
    command->callback([arguments] { runSign(*arguments); });
}
