// The Windows build of mksetup has no serve and no report: the HTTP server
// and database libraries come from the Linux distribution as native
// libraries only. The commands are still known, so that scripts get a clear
// answer instead of a usage error.
#include <CLI/CLI.hpp>

#include "command_error.h"
#include "commands.h"

namespace {

void registerNativeOnlyCommand(CLI::App& app, const std::string& name, const std::string& description)
{
    auto* command = app.add_subcommand(name, description + " (native mksetup only)");
    command->allow_extras();
    command->callback([name] {
        throw usageOrIoError(name + " is available in the native mksetup only (build/native/mksetup)");
    });
}

}  // namespace

void registerServeCommand(CLI::App& app)
{
    registerNativeOnlyCommand(app, "serve", "Serve DIR as a local product server");
}

void registerReportCommand(CLI::App& app)
{
    registerNativeOnlyCommand(app, "report", "Show the install funnel of collected events");
}
