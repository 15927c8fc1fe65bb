/*
 * Declares one registration function per subcommand; each adds its command to the CLI11 App it is
 * given.
 */
#pragma once

namespace CLI {
class App;
}

void registerKeygenCommand(CLI::App& app);
void registerSignCommand(CLI::App& app);
void registerVerifyCommand(CLI::App& app);
void registerConfigCommand(CLI::App& app);
void registerInspectCommand(CLI::App& app);
void registerPackCommand(CLI::App& app);
void registerUnpackCommand(CLI::App& app);
void registerServeCommand(CLI::App& app);
void registerReportCommand(CLI::App& app);
