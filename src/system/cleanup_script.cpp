#include "system/cleanup_script.h"

#include <algorithm>

namespace {

bool isPrintableAscii(std::string_view path)
{
    return std::all_of(path.begin(), path.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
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

std::string scriptText(std::string_view executable, std::string_view directory)
{
    std::string text = "@echo off\r\n:loop\r\n";
    text.append("del \"").append(executable).append("\"\r\n");
    text.append("if exist \"").append(executable).append("\" goto loop\r\n");
    text.append("rmdir /s /q \"").append(directory).append("\"\r\n");
    text.append("del \"%~f0\"\r\n");
    return text;
}

std::string reference(std::string_view variable)
{
    return "%" + std::string(variable) + "%";
}

}  // namespace

CleanupScript cleanupScript(std::string_view executablePath, std::string_view directory)
{
    if (isPrintableAscii(executablePath) && isPrintableAscii(directory)) {
        return {scriptText(escapePercent(executablePath), escapePercent(directory)), {}};
    }
    return {scriptText(reference(cleanupExecutableVariable), reference(cleanupDirectoryVariable)),
            {{std::string(cleanupExecutableVariable), std::string(executablePath)},
             {std::string(cleanupDirectoryVariable), std::string(directory)}}};
}
