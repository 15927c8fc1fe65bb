#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>

// An output written beside its final name and moved into place only when it
// is complete, so a failed command never leaves a half-written file behind
// and never damages an older file of that name. The file beside it is
// ".NAME.partial": always the same name for the same output, so one left by
// a killed run is replaced by the next run, never piled up.
class OutputFile {
public:
    enum class Access { normal, ownerOnly };

    explicit OutputFile(const std::filesystem::path& path, Access access = Access::normal);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& stream() { return stream_; }
    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& temporaryPath() const { return temporaryPath_; }
    // Flushes, closes and renames the file to its final name.
    void commit();

private:
    std::filesystem::path path_;
    std::filesystem::path temporaryPath_;
    std::ofstream stream_;
    bool committed_ = false;
};

// A folder beside an output for what a command keeps on disk while it
// writes that output: ".NAME.scratch", the same name for the same output, so
// one left by a killed run is cleared by the next run. Removed with all it
// holds when the command is done, whether it succeeded or not.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::filesystem::path& output);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Refuses an output path that names one of the inputs: no command may change
// its input files.
void ensureNotAnInput(const std::filesystem::path& output, std::initializer_list<std::filesystem::path> inputs);
