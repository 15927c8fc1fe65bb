#include "system/cleanup_script.h"

#include <algorithm>

namespace {

bool canStandInScript(std::string_view path)
{
    return std::all_of(path.begin(), path.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F && c != '%';
    });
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
    if (canStandInScript(executablePath) && canStandInScript(directory)) {
        return {scriptText(executablePath, directory), {}};
    }
    return {scriptText(reference(cleanupExecutableVariable), reference(cleanupDirectoryVariable)),
            {{std::string(cleanupExecutableVariable), std::string(executablePath)},
             {std::string(cleanupDirectoryVariable), std::string(directory)}}};
}
