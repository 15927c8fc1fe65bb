/*
 * Implements mksetup inspect. It first tells from FILE's extension whether it is a configuration
 * or a package. With --pub it then checks the signature under that kind's context, and it prints
 * what Setup would read from the payload. A configuration is loaded into SetupConfig, turned into
 * an ordered JSON object with short keys and printed with two-space indents. A package is listed
 * by listPackage. The command's parts run in a fixed order: the kind is checked, then the key file
 * is read, then the signed file is opened.
 */
#include <algorithm>
#include <iostream>
#include <optional>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "command_error.h"
#include "commands.h"
#include "common/path_text.h"
#include "publish/key_files.h"
#include "publish/package_listing.h"
#include "publish/signing.h"
#include "signed/setup_config.h"
#include "signed/signed_file.h"

namespace {

// An empty publicKeyFile means --pub was not given.
struct InspectArguments {
    std::string publicKeyFile;
    std::string file;
};

enum class SignedFileKind { configuration, package };

// The extension is compared case-insensitively: "Setup.DAT" gives ".dat", a configuration. Any
// other extension, or none, is refused before any key is read.
SignedFileKind kindOf(const std::string& file)
{
    std::string extension = pathToUtf8(pathFromUtf8(file).extension());
    // Each char goes through unsigned char, so bytes above 0x7f never reach tolower as negative
    // values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".dat") return SignedFileKind::configuration;
    if (extension == ".pak") return SignedFileKind::package;
    throw usageOrIoError("cannot tell what " + file + " is: expected a configuration (.dat) or a package (.pak)");
}

// Without a key the trailer is only set aside; with one, nothing is shown
// from a file whose signature fails.
std::vector<std::uint8_t> signedPayload(const std::string& file, const std::optional<PublicKey>& publicKey,
                                        const std::string& context)
{
    const SignedInput input = openSignedInput(pathFromUtf8(file));
    // The signature is checked before the payload is read, so a file that fails the check shows
    // nothing.
    if (publicKey && !signatureMatches(input, context, *publicKey))
        throw inputRefused(file + ": the signature does not match this key, or the file was changed");
    return readPayload(input);
}

// "eulas" is shown only when the configuration has it: the object of an
// older configuration stays exactly what it was.
nlohmann::ordered_json configurationAsJson(const ConfigValues& values)
{
    // ordered_json keeps insertion order, so the keys print in exactly this order.
    nlohmann::ordered_json object{
        {"prod", values.productName},     {"eula", values.licenseText},   {"ver", values.version},
        {"init", values.initCommands},    {"post", values.postCommands},  {"www", values.websiteUrl},
        {"desk", values.desktopShortcut}, {"metric", values.metricsEnabled},
    };
    // "eulas" holds one entry per tag of licenseTexts.
    if (values.licenseTexts) {
        nlohmann::ordered_json licences = nlohmann::ordered_json::object();
        for (const auto& [tag, text] : *values.licenseTexts) licences[tag] = text;
        object["eulas"] = std::move(licences);
    }
    return object;
}

void inspectConfiguration(const std::string& file, const std::optional<PublicKey>& publicKey)
{
    SetupConfig config;
    // The result of loadFromBytes is kept, not acted on, so the values are printed even when
    // loading fails.
    const bool parsed = config.loadFromBytes(signedPayload(file, publicKey, configurationContext));
    // Setup reads text as UTF-8 and converts ill-formed bytes the system's
    // default way; show them replaced rather than refusing to show anything.
    std::cout << configurationAsJson(readConfigValues(config)).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
              << '\n';
    // Thrown after printing, so the defaults appear on stdout and the command still ends with the
    // refused-input exit code.
    if (!parsed)
        throw inputRefused(file + ": the payload is not a valid BSON document; Setup would run with the defaults shown");
}

void runInspect(const InspectArguments& arguments)
{
    const SignedFileKind kind = kindOf(arguments.file);
    std::optional<PublicKey> publicKey;
    // The key file is read before the signed file is opened, so a bad key file is reported first.
    if (!arguments.publicKeyFile.empty()) publicKey = readPublicKeyFile(pathFromUtf8(arguments.publicKeyFile));
    switch (kind) {
    case SignedFileKind::configuration:
        inspectConfiguration(arguments.file, publicKey);
        break;
    case SignedFileKind::package:
        // listPackage receives the payload already checked against the key, when one is given, and
        // writes one line per entry to stdout.
        listPackage(signedPayload(arguments.file, publicKey, packageContext), std::cout);
        break;
    }
}

}  // namespace

void registerInspectCommand(CLI::App& app)
{
    auto* command = app.add_subcommand("inspect", "Show what Setup will read from a signed configuration (.dat) or package (.pak)");
    auto arguments = std::make_shared<InspectArguments>();
    command->add_option("--pub", arguments->publicKeyFile, "check the signature with this public key first");
    command->add_option("FILE", arguments->file, "signed file, read in place")->required();
    command->callback([arguments] { runInspect(*arguments); });
}
