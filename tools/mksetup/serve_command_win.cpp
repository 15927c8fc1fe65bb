// The Windows build of mksetup has no serve: the HTTP server library comes
// from the Linux distribution as a native library only. The command is still
// known, so that scripts get a clear answer instead of a usage error.
#include <CLI/CLI.hpp>

#include "command_error.h"
#include "commands.h"

void registerServeCommand(CLI::App& app)
{
    auto* command = app.add_subcommand("serve", "Serve DIR as a local product server (native mksetup only)");
    command->allow_extras();
    command->callback([] {
        throw usageOrIoError("serve is available in the native mksetup only (build/native/mksetup)");
    });
}
