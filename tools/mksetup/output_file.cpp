/*
 * Writes outputs through a hidden file beside the final name, which only commit renames into
 * place, and keeps a hidden scratch folder beside an output while a command runs. OutputFile opens
 * ".NAME.partial" in the output's folder, can restrict it to its owner, and lets the caller write
 * through stream(). commit closes and renames it, and the destructor removes the partial file
 * unless a commit succeeded. ScratchFolder clears and recreates ".NAME.scratch" and removes it
 * with its contents when destroyed. ensureNotAnInput refuses an output that is the same file as an
 * input.
 */
#include "output_file.h"

#include <system_error>

#include "command_error.h"
#include "common/path_text.h"

OutputFile::OutputFile(const std::filesystem::path& path, Access access)
    : path_(path), temporaryPath_(path.parent_path() / ("." + pathToUtf8(path.filename()) + ".partial"))
{
    // A killed run's leftover goes first, so that the file is made afresh
    // (with new permissions, not those the leftover had).
    std::error_code ignored;
    std::filesystem::remove(temporaryPath_, ignored);
    // Created first, restricted, then filled: a secret key is never readable
    // by others, not even for a moment.
    stream_.open(temporaryPath_, std::ios::binary | std::ios::trunc);
    if (!stream_) throw usageOrIoError("cannot write " + pathToUtf8(path_));
    if (access == Access::ownerOnly) {
        std::error_code error;
        std::filesystem::permissions(temporaryPath_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, error);
        if (error) throw usageOrIoError("cannot restrict access to " + pathToUtf8(path_) + ": " + error.message());
    }
}

OutputFile::~OutputFile()
{
    if (committed_) return;
    stream_.close();
    std::error_code ignored;
    std::filesystem::remove(temporaryPath_, ignored);
}

void OutputFile::commit()
{
    stream_.close();
    // Closing flushes; a failed flush or any earlier write failure leaves the stream failed, so
    // the partial file is never renamed over the final name.
    if (!stream_) throw usageOrIoError("cannot write " + pathToUtf8(path_));
    std::error_code error;
    // The partial file sits in the same folder as path_, and rename replaces an existing file of
    // that name.
    std::filesystem::rename(temporaryPath_, path_, error);
    if (error) throw usageOrIoError("cannot write " + pathToUtf8(path_) + ": " + error.message());
    // Set only after the rename succeeds, so a failed commit still lets the destructor remove the
    // partial file.
    committed_ = true;
}

ScratchFolder::ScratchFolder(const std::filesystem::path& output)
    : path_(output.parent_path() / ("." + pathToUtf8(output.filename()) + ".scratch"))
{
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    // The folder is created only if clearing the old one worked; either failure ends in the one
    // error below.
    if (!error) std::filesystem::create_directory(path_, error);
    if (error) throw usageOrIoError("cannot make the folder " + pathToUtf8(path_) + ": " + error.message());
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void ensureNotAnInput(const std::filesystem::path& output, std::initializer_list<std::filesystem::path> inputs)
{
    for (const std::filesystem::path& input : inputs) {
        std::error_code error;
        // With an error_code, equivalent returns false when either path does not exist, so an
        // output that does not exist yet never matches.
        if (std::filesystem::equivalent(output, input, error))
            throw usageOrIoError(pathToUtf8(output) + " is also an input; choose another output file");
    }
}
