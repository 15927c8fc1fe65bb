#include "app/startup_win.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <exception>
#include <memory>

#include "app/command_line.h"
#include "app/download_failure_win.h"
#include "app/exit_codes.h"
#include "app/failure_messages_win.h"
#include "app/module_names.h"
#include "app/module_win.h"
#include "app/product_name.h"
#include "app/setup_state.h"
#include "common/build_info.h"
#include "common/strings_win.h"
#include "signed/setup_config.h"

namespace {

struct CoTaskMemFreer {
    void operator()(wchar_t* memory) const { CoTaskMemFree(memory); }
};

// A configuration that is not beside the executable ends the run here. The
// uninstaller never fetches one: its data file describes what was installed,
// not what the server offers now. Its box shows even in silent mode, because
// the installer that runs an old uninstaller silently would otherwise never
// learn that nothing was removed.
void copyConfiguration(const StartupPaths& paths)
{
    if (CopyFileW(paths.configSourcePath.c_str(), paths.configWorkPath.c_str(), FALSE)) return;
    if (setupState.uninstallerMode) {
        MessageBoxA(nullptr, "Error uninstalling.", "Error", MB_OK);
        ExitProcess(exitCodeSuccess);
    }
    // Setup has no download of the configuration yet, so a missing one ends
    // the run exactly as a failed download does.
    exitOnDownloadFailure();
}

void readConfiguration(const std::wstring& workCopy)
{
    SetupConfig config;
    // A payload that is no document leaves every value at its default.
    config.load(toNarrow(workCopy));
    ConfigValues values = readConfigValues(config);
    setupState.productName = std::move(values.productName);
    setupState.licenseText = std::move(values.licenseText);
    setupState.version = std::move(values.version);
    setupState.initCommands = std::move(values.initCommands);
    setupState.postCommands = std::move(values.postCommands);
    setupState.websiteUrl = std::move(values.websiteUrl);
    setupState.desktopShortcut = values.desktopShortcut;
    setupState.metricsEnabled = values.metricsEnabled;
}

// The text of the exception being handled, for the user.
std::wstring describeCurrentException()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return toWide(error.what());
    } catch (...) {
        return L"Setup cannot continue: an unexpected error occurred.";
    }
}

}  // namespace

bool runStartup(std::string_view commandLine, StartupValues& values)
{
    setupState.productName = builtInProductName;
    applySwitches(parseSwitches(splitCommandLine(commandLine)));
    setupState.uninstallerMode = isUninstallerName(moduleBaseName());

    values.paths = buildStartupPaths(moduleDirectory(), createWorkDirectory(), toWide(setupState.productName),
                                     setupState.uninstallerMode);
    copyConfiguration(values.paths);
    if (!checkSignedWorkCopy(values.paths.configWorkPath, configurationContext, values.configSignature)) {
        showInvalidSignatureMessage();
        return false;
    }

    readConfiguration(values.paths.configWorkPath);
    // Refused before anything outside the work directory is touched.
    if (!isUsableProductName(setupState.productName)) {
        showErrorMessage(L"Setup cannot continue: the product configuration is invalid.");
        return false;
    }

    values.installDir = installDirectoryFor(programFilesFolder(), toWide(setupState.productName));
    values.installDirUtf8 = toNarrow(values.installDir);
    return true;
}

std::wstring programFilesFolder()
{
    wchar_t* folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &folder);
    // The buffer is the caller's to free even when the call fails.
    const std::unique_ptr<wchar_t, CoTaskMemFreer> owner(folder);
    if (FAILED(result) || !folder) return L"C:\\Program Files\\";
    return folder;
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
