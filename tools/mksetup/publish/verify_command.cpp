/*
 * Adds the verify subcommand, which checks a signed file in place against a public key and context
 * and prints valid or invalid.
 */
#include <iostream>

#include <CLI/CLI.hpp>

#include "command_error.h"
#include "commands.h"
#include "common/path_text.h"
#include "publish/key_files.h"
#include "publish/signing.h"

namespace {

struct VerifyArguments {
    std::string publicKeyFile;
    std::string context;
    std::string file;
};

void runVerify(const VerifyArguments& arguments)
{
    // Context and key are read before the file, so their errors come first and print nothing.
    const std::string context = checkedContext(arguments.context);
    const PublicKey publicKey = readPublicKeyFile(pathFromUtf8(arguments.publicKeyFile));
    bool valid = false;
    try {
        valid = signatureMatches(openSignedInput(pathFromUtf8(arguments.file)), context, publicKey);
    } catch (const CommandError& error) {
        // Only an input-refused error, such as a file shorter than a signature, prints invalid;
        // other errors leave standard output empty.
        if (error.exitCode == exitInputRefused) std::cout << "invalid\n";
        throw;
    }
    if (!valid) {
        // A mismatch prints invalid and then leaves as refused input, so the exit status agrees
        // with the printed word.
        std::cout << "invalid\n";
        throw inputRefused(arguments.file + ": the signature does not match this key and context, or the file was changed");
    }
    std::cout << "valid\n";
}

}  // namespace

void registerVerifyCommand(CLI::App& app)
{
    auto* command = app.add_subcommand("verify", "Check FILE's signature: prints valid (exit 0) or invalid (exit 1)");
    auto arguments = std::make_shared<VerifyArguments>();
    command->add_option("--pub", arguments->publicKeyFile, "public key file (K.pub)")->required();
    command->add_option("--context", arguments->context, "signature context, exactly 8 bytes")->required();
    command->add_option("FILE", arguments->file, "signed file, checked in place")->required();
    command->callback([arguments] { runVerify(*arguments); });
}
