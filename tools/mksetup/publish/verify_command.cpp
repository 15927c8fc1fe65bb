#include <algorithm>
#include <iostream>

#include <CLI/CLI.hpp>

#include "command_error.h"
#include "commands.h"
#include "common/path_text.h"
#include "bundle/package_index.h"
#include "publish/key_files.h"
#include "publish/package_index_file.h"
#include "publish/signing.h"
#include "signed/signed_file.h"

namespace fs = std::filesystem;

namespace {

struct VerifyArguments {
    std::string publicKeyFile;
    std::string context;
    std::string file;
};

std::string lowerExtension(const fs::path& path)
{
    std::string extension = pathToUtf8(path.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Without --context the file's kind chooses it, as for inspect.
std::string contextFor(const VerifyArguments& arguments)
{
    if (!arguments.context.empty()) return checkedContext(arguments.context);
    const std::string extension = lowerExtension(pathFromUtf8(arguments.file));
    if (extension == ".dat") return configurationContext;
    if (extension == ".pak") return packageContext;
    if (extension == ".idx") return packageIndexContext;
    throw usageOrIoError("cannot tell what " + arguments.file +
                         " is: give --context, or name a configuration (.dat), a package (.pak) or a package index (.idx)");
}

[[noreturn]] void invalid(const std::string& why)
{
    std::cout << "invalid\n";
    throw inputRefused(why);
}

// A valid index beside its package (NAME.idx, NAME.pak) must also have been
// made for that package: an index left from an older one would be useless
// to every Setup that fetches it.
void checkPackageBeside(const SignedInput& input, const std::string& file)
{
    fs::path package = input.path;
    package.replace_extension(".pak");
    std::error_code error;
    if (!fs::is_regular_file(package, error)) return;
    bool matches = false;
    try {
        matches = indexMatchesPackageFile(readPayload(input), package);
    } catch (const CommandError& refused) {
        if (refused.exitCode == exitInputRefused) invalid(file + ": " + refused.what());
        throw;
    }
    if (!matches) invalid(file + ": the index was made for another package than " + pathToUtf8(package));
}

void runVerify(const VerifyArguments& arguments)
{
    const std::string context = contextFor(arguments);
    const PublicKey publicKey = readPublicKeyFile(pathFromUtf8(arguments.publicKeyFile));
    SignedInput input;
    bool valid = false;
    try {
        input = openSignedInput(pathFromUtf8(arguments.file));
        valid = signatureMatches(input, context, publicKey);
    } catch (const CommandError& error) {
        if (error.exitCode == exitInputRefused) std::cout << "invalid\n";
        throw;
    }
    if (!valid)
        invalid(arguments.file + ": the signature does not match this key and context, or the file was changed");
    if (context == packageIndexContext && lowerExtension(input.path) == ".idx") checkPackageBeside(input, arguments.file);
    std::cout << "valid\n";
}

}  // namespace

void registerVerifyCommand(CLI::App& app)
{
    auto* command = app.add_subcommand("verify", "Check FILE's signature: prints valid (exit 0) or invalid (exit 1)");
    auto arguments = std::make_shared<VerifyArguments>();
    command->add_option("--pub", arguments->publicKeyFile, "public key file (K.pub)")->required();
    command->add_option("--context", arguments->context,
                        "signature context, exactly 8 bytes; chosen by FILE's kind (.dat, .pak, .idx) when left out");
    command->add_option("FILE", arguments->file,
                        "signed file, checked in place; a package index (.idx) is also checked against the package (.pak) beside it")
        ->required();
    command->callback([arguments] { runVerify(*arguments); });
}
