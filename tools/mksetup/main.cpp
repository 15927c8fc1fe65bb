// mksetup: the publisher's tool that makes keys, signed files and signed
// configurations for Setup, and shows what Setup will read from them.
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "arguments.h"
#include "command_error.h"
#include "commands.h"
#include "hydrogen/hydrogen.h"

int main(int argc, char** argv)
{
    if (hydro_init() != 0) {
        std::cerr << "mksetup: the signing library could not be initialised\n";
        return exitUsageOrIo;
    }

    CLI::App app{"Makes keys, signed files and signed configurations for Setup.", "mksetup"};
    app.require_subcommand(1);
    registerKeygenCommand(app);
    registerSignCommand(app);
    registerVerifyCommand(app);
    registerConfigCommand(app);
    registerInspectCommand(app);

    std::vector<std::string> arguments = utf8Arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());

    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::Success& success) {
        return app.exit(success);  // --help: prints the help on stdout
    } catch (const CLI::Error& error) {
        std::cerr << "mksetup: " << error.what() << " (see mksetup --help)\n";
        return exitUsageOrIo;
    } catch (const CommandError& error) {
        std::cerr << "mksetup: " << error.what() << '\n';
        return error.exitCode;
    } catch (const std::exception& error) {
        std::cerr << "mksetup: " << error.what() << '\n';
        return exitUsageOrIo;
    }
    return exitSuccess;
}
