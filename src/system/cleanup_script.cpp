/*
 * Builds the cleanup batch script. When all four paths are printable ASCII, they are written into
 * the text with percent signs doubled. Otherwise the text uses %NAME% references, and the script
 * is returned with the variables to set. Both cases go through scriptText, which lays out the same
 * lines. scriptRemovesDirectory rebuilds the literal rmdir line for a directory and looks for it
 * in a script.
 */
#include "system/cleanup_script.h"

#include <algorithm>

namespace {

bool isPrintableAscii(std::string_view path)
{
    return std::all_of(path.begin(), path.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Only 0x20 through 0x7E count as printable. A tab, a control byte or any UTF-8 byte (0x80
        // and above) sends every path through the environment.
        return byte >= 0x20 && byte < 0x7F;
    });
}

// A batch file reads %% as one percent sign; a single one would start a
// variable reference and name another path.
std::string escapePercent(std::string_view path)
{
    std::string escaped;
    for (const char c : path) {
        escaped += c;
        if (c == '%') escaped += '%';
    }
    return escaped;
}

std::string scriptText(const CleanupPaths& written)
{
    const std::string& system = written.systemFolder;
    std::string text = "@echo off\r\n:loop\r\n";
    text.append("del \"").append(written.executable).append("\"\r\n");
    // The delete is retried until the file is gone, because the uninstaller may still be ending
    // and holding its executable.
    text.append("if exist \"").append(written.executable).append("\" goto loop\r\n");
    text.append("rmdir /s /q \"").append(written.directory).append("\"\r\n");
    // About a second's pause lets this interpreter end and let go of the
    // script before the detached one removes the folder holding it.
    text.append("start \"\" /b \"").append(system).append("\\cmd.exe\" /d /c \"\"");
    text.append(system).append("\\PING.EXE\" -n 2 127.0.0.1 >nul & rmdir /s /q \"");
    text.append(written.workFolder).append("\"\"\r\n");
    return text;
}

std::string reference(std::string_view variable)
{
    return "%" + std::string(variable) + "%";
}

}  // namespace

CleanupScript cleanupScript(const CleanupPaths& paths)
{
    const bool allAscii = isPrintableAscii(paths.executable) && isPrintableAscii(paths.directory) &&
                          isPrintableAscii(paths.workFolder) && isPrintableAscii(paths.systemFolder);
    if (allAscii) {
        return {scriptText({escapePercent(paths.executable), escapePercent(paths.directory),
                            escapePercent(paths.workFolder), escapePercent(paths.systemFolder)}),
                {}};
    }
    // Only the variable names appear in the text. The values are passed unescaped because the
    // script never contains them.
    return {scriptText({reference(cleanupExecutableVariable), reference(cleanupDirectoryVariable),
                        reference(cleanupWorkFolderVariable), reference(cleanupSystemFolderVariable)}),
            {{std::string(cleanupExecutableVariable), paths.executable},
             {std::string(cleanupDirectoryVariable), paths.directory},
             {std::string(cleanupWorkFolderVariable), paths.workFolder},
             {std::string(cleanupSystemFolderVariable), paths.systemFolder}}};
}

bool scriptRemovesDirectory(std::string_view scriptText, std::string_view directory)
{
    if (!isPrintableAscii(directory)) return false;
    const std::string line = "\r\nrmdir /s /q \"" + escapePercent(directory) + "\"\r\n";
    return scriptText.find(line) != std::string_view::npos;
}
