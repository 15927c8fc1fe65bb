/*
 * Implements mksetup config: reads a JSON file, requires it to be an object, converts it to BSON
 * and writes it signed with a secret key under the configuration context. runConfig first refuses
 * an output that is the input or the key file. It then reads and checks the key before the JSON is
 * read and parsed, so a bad key is reported first. writeSignedPayload does the signing and the
 * writing.
 */
#include <iostream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "command_error.h"
#include "commands.h"
#include "common/path_text.h"
#include "output_file.h"
#include "publish/input_files.h"
#include "publish/key_files.h"
#include "publish/signing.h"
#include "signed/signed_file.h"

namespace {

struct ConfigArguments {
    std::string keyFile;
    std::string input;
    std::string output;
};

std::vector<std::uint8_t> configurationPayload(const std::string& jsonFile)
{
    const std::vector<std::uint8_t> text = readInputFile(pathFromUtf8(jsonFile));
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& error) {
        // Parse errors are faults of the input file, so they become inputRefused with the file's
        // name rather than an I/O error.
        throw inputRefused(jsonFile + " is not valid JSON: " + error.what());
    }
    // A BSON document is always an object; anything else has no keys for
    // Setup to read.
    if (!document.is_object())
        throw inputRefused(jsonFile + " holds a JSON " + document.type_name() + ", but a configuration must be a JSON object");
    // Even a valid JSON object can fail to convert to BSON; that is also reported as refused
    // input.
    try {
        return nlohmann::json::to_bson(document);
    } catch (const nlohmann::json::exception& error) {
        throw inputRefused(jsonFile + " cannot be written as BSON: " + error.what());
    }
}

void runConfig(const ConfigArguments& arguments)
{
    const auto keyPath = pathFromUtf8(arguments.keyFile);
    const auto outputPath = pathFromUtf8(arguments.output);
    // This runs before anything is read or written, so the input and key files are never touched
    // by the output.
    ensureNotAnInput(outputPath, {pathFromUtf8(arguments.input), keyPath});
    const SecretKey secretKey = readSecretKeyFile(keyPath);
    writeSignedPayload(configurationPayload(arguments.input), outputPath, configurationContext, secretKey);
}

}  // namespace

void registerConfigCommand(CLI::App& app)
{
    auto* command = app.add_subcommand("config", "Write OUT.dat: the JSON object of IN.json as a signed BSON configuration");
    auto arguments = std::make_shared<ConfigArguments>();
    command->add_option("--key", arguments->keyFile, "secret key file (K.key)")->required();
    command->add_option("IN.json", arguments->input, "the configuration as a JSON object")->required();
    command->add_option("OUT.dat", arguments->output, "signed configuration to write")->required();
    // The arguments live in a shared_ptr held by the callback, because CLI11 writes into them
    // during parsing, after this function has returned.
    command->callback([arguments] { runConfig(*arguments); });
}
