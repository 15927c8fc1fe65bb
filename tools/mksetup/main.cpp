// mksetup: the publisher's tool that makes keys, signed files and signed
// configurations for Setup, and shows what Setup will read from them.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "arguments.h"
#include "command_error.h"
#include "commands.h"
#include "common/library_search.h"
#include "hydrogen/hydrogen.h"

namespace {

// Scripts read the reason from stderr as one line, whatever the error text.
int fail(const std::string& reason, int exitCode)
{
    std::string line = reason;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::cerr << "mksetup: " << line << '\n';
    return exitCode;
}

}  // namespace

int main(int argc, char** argv)
{
    // First of all: on Windows, libraries come from System32 only, never
    // from the folder mksetup.exe was started from.
    if (!loadLibrariesFromSystem32Only()) {
        return fail("libraries could not be restricted to System32", exitUsageOrIo);
    }
    if (hydro_init() != 0) return fail("the signing library could not be initialised", exitUsageOrIo);

    CLI::App app{"Makes keys, signed files and signed configurations for Setup.", "mksetup"};
    app.require_subcommand(1);
    registerKeygenCommand(app);
    registerSignCommand(app);
    registerVerifyCommand(app);
    registerConfigCommand(app);
    registerInspectCommand(app);
    registerPackCommand(app);
    registerUnpackCommand(app);
    registerServeCommand(app);
    registerReportCommand(app);

    std::vector<std::string> arguments = utf8Arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());

    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::Success& success) {
        return app.exit(success);  // --help: prints the help on stdout
    } catch (const CLI::Error& error) {
        return fail(std::string(error.what()) + " (see mksetup --help)", exitUsageOrIo);
    } catch (const CommandError& error) {
        return fail(error.what(), error.exitCode);
    } catch (const std::exception& error) {
        return fail(error.what(), exitUsageOrIo);
    }
    return exitSuccess;
}
