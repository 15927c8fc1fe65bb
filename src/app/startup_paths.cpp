#include "app/startup_paths.h"

namespace {

// Files beside the installer carry the product name ("Vexo-setup.dat"); a
// name of one or two characters is left out.
std::wstring sourceFileName(std::wstring_view productName, std::wstring_view extension)
{
    std::wstring name;
    if (productName.size() > 2) name.append(productName).append(L"-");
    return name.append(L"setup").append(extension);
}

std::wstring join(std::wstring_view directory, std::wstring_view name)
{
    return std::wstring(directory).append(L"\\").append(name);
}

}  // namespace

StartupPaths buildStartupPaths(std::wstring_view moduleDirectory, std::wstring_view workDirectory,
                               std::wstring_view productName, bool uninstallerMode)
{
    const std::wstring configName = uninstallerMode ? L"unins000.dat" : sourceFileName(productName, L".dat");
    return {
        .configSourcePath = join(moduleDirectory, configName),
        .configWorkPath = std::wstring(workDirectory).append(L"setup.dat"),
        .packageSourcePath = join(moduleDirectory, sourceFileName(productName, L".pak")),
        .packageWorkPath = std::wstring(workDirectory).append(L"setup.pak"),
        .packageIndexWorkPath = std::wstring(workDirectory).append(L"setup.idx"),
        .packagePiecesWorkPath = std::wstring(workDirectory).append(L"setup.pieces"),
    };
}

std::wstring installDirectoryFor(std::wstring_view programFiles, std::wstring_view productName)
{
    // The fallback folder already ends in a backslash; a doubled one would
    // make the directory differ from the paths the system reports inside it
    // (running processes, shortcut targets), so it is added only when missing.
    std::wstring directory(programFiles);
    if (!directory.ends_with(L'\\')) directory += L'\\';
    return directory.append(productName).append(L"\\");
}
