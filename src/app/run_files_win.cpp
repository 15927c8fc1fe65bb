#include "app/run_files_win.h"

#include <mutex>
#include <vector>

#include "common/path_text.h"
#include "system/install_scope_win.h"
#include "system/private_folder_win.h"
#include "system/removal_win.h"

namespace {

struct RunFiles {
    std::mutex mutex;
    std::wstring workFolder;
    FileHandle workFolderHold;  // marks the folder as a live run's
    std::vector<FileHandle> held;
    bool folderLeftToScript = false;
};

RunFiles& runFiles()
{
    static RunFiles files;
    return files;
}

}  // namespace

bool createRunWorkFolder(std::wstring_view prefix)
{
    // Another run that removes what killed runs left may take a folder in
    // the moment between its making and its holding, when nobody holds it
    // yet: then this run makes another.
    constexpr int attempts = 4;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::wstring folder =
            createPrivateFolder(workFolderParent(), [prefix] { return unpredictableName(prefix); });
        if (folder.empty()) return false;
        FileHandle hold = holdFolder(folder);
        if (!hold) continue;
        const std::lock_guard lock(runFiles().mutex);
        runFiles().workFolder = folder;
        runFiles().workFolderHold = std::move(hold);
        return true;
    }
    return false;
}

std::wstring runWorkFolder()
{
    const std::lock_guard lock(runFiles().mutex);
    return runFiles().workFolder;
}

HANDLE holdUntilExit(FileHandle file)
{
    if (!file) return nullptr;
    const std::lock_guard lock(runFiles().mutex);
    runFiles().held.push_back(std::move(file));
    return runFiles().held.back().get();
}

void leaveWorkFolderToScript()
{
    const std::lock_guard lock(runFiles().mutex);
    runFiles().folderLeftToScript = true;
}

void releaseRunFiles()
{
    const std::lock_guard lock(runFiles().mutex);
    RunFiles& files = runFiles();
    files.held.clear();
    files.workFolderHold.reset();
    if (files.workFolder.empty() || files.folderLeftToScript) return;
    // Links inside are removed as links: nothing outside the folder goes.
    deleteDirectoryTree(withoutTrailingBackslash(files.workFolder));
    files.workFolder.clear();
}
