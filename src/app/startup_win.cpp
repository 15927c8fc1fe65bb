#include "app/startup_win.h"

#include <windows.h>

#include <cstdint>
#include <exception>

#include "app/command_line.h"
#include "app/download_failure_win.h"
#include "app/exit_codes.h"
#include "app/exit_setup_win.h"
#include "app/failure_messages_win.h"
#include "app/installed_language_win.h"
#include "app/module_names.h"
#include "app/module_win.h"
#include "app/product_name.h"
#include "app/run_files_win.h"
#include "app/run_lock_win.h"
#include "app/server_urls.h"
#include "app/setup_state.h"
#include "common/build_info.h"
#include "common/handles_win.h"
#include "common/strings_win.h"
#include "app/message_pump_win.h"
#include "net/download_with_progress_win.h"
#include "signed/setup_config.h"
#include "system/install_scope_win.h"
#include "system/private_folder_win.h"
#include "system/stale_work_folders_win.h"
#include "telemetry/identity_win.h"
#include "telemetry/metric_sender_win.h"
#include "text/display_language.h"
#include "text/user_language_win.h"
#include "ui/message_box_win.h"

namespace {

// A configuration that is not beside the installer is fetched from the
// product's server; a failed download ends the run here. The uninstaller
// never fetches one: its data file describes what was installed,
// not what the server offers now. Without it nothing is removed, and the
// exit code says so: a deployment tool (or a newer installer) that runs the
// uninstaller silently must not count that as an uninstall, nor wait for a
// box nobody sees. Returns the held work copy, written through the handle
// that holds it.
FileHandle obtainConfiguration(const StartupPaths& paths)
{
    if (FileHandle copy = copyToWorkCopy(paths.configSourcePath, paths.configWorkPath)) return copy;
    if (setupState.uninstallerMode) {
        if (!setupState.verySilent)
            showMessageBox(nullptr, texts().errorUninstalling, texts().errorCaption, MB_OK);
        exitSetup(exitCodeFailure);
    }
    // Not beside the installer: fetch it from the product's server. A
    // configuration is a few kilobytes; a server that sends megabytes is
    // broken or hostile, and is not allowed to fill the disk.
    constexpr std::uint64_t configurationSizeLimit = 8 * 1024 * 1024;
    FileHandle download = createWorkCopy(paths.configWorkPath);
    const bool downloaded = download && downloadFileWithProgress(toNarrow(paths.configWorkPath), download.get(),
                                                                 setupState.configUrl, std::string(texts().initializingSetup),
                                                                 DownloadBound{configurationSizeLimit, std::nullopt}, {});
    // Also takes the quit message the closed download window leaves behind,
    // so the licence window's message loop does not end at once.
    pumpPendingMessages();
    if (!downloaded) {
        // Closing deletes the partial copy, and the work folder can go too.
        download.reset();
        sendMetricEvent(4, true);
        exitOnDownloadFailure();
    }
    return download;
}

using LicenseTexts = std::vector<std::pair<std::string, std::string>>;

// Chosen before anything is shown: /LANG= first; for the uninstaller, the
// language its installation used; else the user's own.
void chooseRunLanguage(const Switches& switches)
{
    const std::string installedTag =
        setupState.uninstallerMode ? readInstalledLanguage(moduleDirectory() + L"\\") : std::string();
    setDisplayLanguage(chooseLanguage(switches.languageTag, installedTag, userLanguageTag()));
    mirrorWindowsForLanguage();
}

void readConfiguration(const std::vector<std::uint8_t>& payload)
{
    SetupConfig config;
    // A payload that is no document leaves every value at its default.
    config.loadFromBytes(payload);
    ConfigValues values = readConfigValues(config);
    setupState.productName = std::move(values.productName);
    setupState.licenseText =
        licenseTextFor(displayLanguage(), values.licenseText, values.licenseTexts.value_or(LicenseTexts{}));
    setupState.version = std::move(values.version);
    setupState.initCommands = std::move(values.initCommands);
    setupState.postCommands = std::move(values.postCommands);
    setupState.websiteUrl = std::move(values.websiteUrl);
    setupState.desktopShortcut = values.desktopShortcut;
    setupState.metricsEnabled = values.metricsEnabled;
}

// The work folders' names tell the uninstaller's from the installer's.
const wchar_t* workFolderPrefix(bool uninstaller)
{
    return uninstaller ? L"unins000-" : L"setup-";
}

// The text of the exception being handled, for the user.
std::wstring describeCurrentException()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return toWide(error.what());
    } catch (...) {
        return toWide(texts().unexpectedError);
    }
}

}  // namespace

bool runStartup(std::string_view commandLine, StartupValues& values)
{
    setupState.productName = builtInProductName;
    const Switches switches = parseSwitches(splitCommandLine(commandLine));
    applySwitches(switches);
    // Composed after the command line so that a server given with /URL:
    // takes effect; the file names stay those of the built-in product.
    const ServerUrls urls = composeServerUrls(setupState.productName, serverOverride);
    setupState.configUrl = urls.configUrl;
    setupState.packageUrl = urls.packageUrl;
    setupState.metricsUrl = urls.metricsUrl;
    setupState.uninstallerMode = isUninstallerName(moduleBaseName());
    chooseRunLanguage(switches);
    // Before anything is read, fetched or written: a second Setup of the
    // product leaves everything to the first.
    if (!takeRunLock(toWide(builtInProductName), setupState.uninstallerMode)) {
        showErrorMessage(toWide(texts().alreadyRunning));
        exitSetup(exitCodeAlreadyRunning);
    }
    // Held as early as Setup knows it installs, so that nothing put at its
    // path later can become the uninstaller, which is copied from this handle.
    if (!setupState.uninstallerMode) values.executable = holdUntilExit(openOwnExecutable());
    setupState.machineId = makeMachineId();
    setupState.userAgent = makeUserAgent();

    // Setup runs elevated: what it writes and later reads or runs lives only
    // where the user's programs cannot reach it (a per-user Setup's, where
    // other users cannot). Without such a folder it touches nothing.
    if (!createRunWorkFolder(workFolderPrefix(setupState.uninstallerMode))) {
        showErrorMessage(toWide(texts().noWorkFolder));
        return false;
    }
    // With this run's own folder held, what killed runs left can go.
    removeStaleWorkFolders(workFolderParent(), {workFolderPrefix(false), workFolderPrefix(true)});

    values.paths = buildStartupPaths(moduleDirectory(), runWorkFolder(), toWide(setupState.productName),
                                     setupState.uninstallerMode);
    {
        // Read once, while its signature is checked; the copy goes when the
        // handle does.
        const FileHandle configuration = obtainConfiguration(values.paths);
        if (!checkHeldWorkCopy(configuration.get(), configurationContext, values.configSignature,
                               &values.configPayload)) {
            sendMetricEvent(2, true);  // dropped: the configuration has not switched metrics on
            showInvalidSignatureMessage();
            return false;
        }
    }

    readConfiguration(values.configPayload);
    // Sent once the configuration has said whether events may be sent at all.
    if (setupState.updaterMode) sendMetricEvent(10, true);
    // Refused before anything outside the work folder is touched.
    if (!isUsableProductName(setupState.productName)) {
        showErrorMessage(toWide(texts().invalidConfiguration));
        return false;
    }

    values.installDir = installDirectoryFor(installationsFolder(), toWide(setupState.productName));
    values.installDirUtf8 = toNarrow(values.installDir);
    return true;
}

int runReportingErrors(const std::function<int()>& body)
{
    try {
        return body();
    } catch (...) {
        // Reporting allocates; if even that fails, the exit code still tells.
        try {
            showErrorMessage(describeCurrentException());
        } catch (...) {
        }
    }
    return exitCodeFailure;
}
