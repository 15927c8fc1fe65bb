#include <CLI/CLI.hpp>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "bundle/bundle_writer.h"
#include "command_error.h"
#include "commands.h"
#include "common/path_text.h"
#include "output_file.h"
#include "publish/interruption.h"
#include "publish/key_files.h"
#include "publish/package_index_file.h"
#include "publish/progress_line.h"
#include "publish/progress_text.h"
#include "publish/signing.h"
#include "signed/signed_file.h"

namespace fs = std::filesystem;

namespace {

struct PackArguments {
    std::string keyFile;
    std::string version = "1.0";
    bool unknownSize = false;
    unsigned jobs = 0;
    bool quiet = false;
    std::string folder;
    std::string output;
};

// A package written into the folder it packs would be packed into the next
// package made from that folder.
void ensureOutsideFolder(const fs::path& output, const fs::path& folder)
{
    std::error_code error;
    const fs::path relative = fs::weakly_canonical(output, error).lexically_relative(fs::weakly_canonical(folder, error));
    if (!error && !relative.empty() && *relative.begin() != "..")
        throw usageOrIoError(pathToUtf8(output) + " lies inside the folder being packed; write it elsewhere");
}

// Entries of up to tens of MiB come and go on several threads. Once one
// such block is freed, glibc raises its threshold for mapping blocks of
// their own and keeps later ones in its heaps for reuse, where they pile up
// across threads; a fixed threshold hands every large block back to the
// system as soon as it is freed. (Other C libraries do that already.)
void returnLargeBlocksWhenFreed()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

// Writes the package and returns its index: what the pack learnt of each
// entry, bound to the signed package now at its final name.
PackageIndex writePackage(const PackArguments& arguments, const fs::path& folder, const fs::path& output,
                             const SecretKey& secretKey)
{
    const InterruptionCatcher interruptions;
    returnLargeBlocksWhenFreed();
    FolderContents contents;
    try {
        contents = listPackableFolder(folder);
    } catch (const std::exception& error) {
        throw usageOrIoError("cannot pack " + arguments.folder + ": " + error.what());
    }

    PackCounters counters;
    const ScratchFolder spillFolder(output);
    PackSettings settings;
    settings.spillFolder = spillFolder.path();
    settings.bundle = {arguments.version, arguments.unknownSize ? EntrySize::unknown : EntrySize::known};
    settings.jobs = arguments.jobs;
    settings.counters = &counters;
    settings.interrupted = InterruptionCatcher::requested;

    SignedOutput out(output, packageContext);
    std::uint64_t payloadSize = 0;
    ProgressLine progress(!arguments.quiet, [&](double seconds) {
        return packProgressText({counters.filesWritten, contents.files.size(), counters.bytesCompressed,
                                 contents.fileBytes, seconds});
    });
    std::vector<PackedFile> files;
    try {
        files = writeFolderBundle(folder, contents, settings, [&](std::span<const std::uint8_t> bytes) {
            out.write(bytes);
            payloadSize += bytes.size();
        });
    } catch (const PackInterrupted&) {
        throw usageOrIoError("interrupted: " + arguments.output + " was not written");
    } catch (const CommandError&) {
        throw;
    } catch (const std::exception& error) {
        throw usageOrIoError("cannot pack " + arguments.folder + ": " + error.what());
    }
    const Signature signature = out.finish(secretKey);
    progress.finish();
    return indexOfPackedFolder(contents, files, payloadSize + signatureSize, signature);
}

void runPack(const PackArguments& arguments)
{
    const fs::path keyPath = pathFromUtf8(arguments.keyFile);
    const fs::path folder = pathFromUtf8(arguments.folder);
    const fs::path output = pathFromUtf8(arguments.output);
    const fs::path index = indexPathFor(output);
    ensureNotAnInput(output, {keyPath});
    ensureNotAnInput(index, {keyPath});
    ensureOutsideFolder(output, folder);
    const SecretKey secretKey = readSecretKeyFile(keyPath);

    const PackageIndex made = writePackage(arguments, folder, output, secretKey);
    try {
        writePackageIndex(made, index, secretKey);
    } catch (...) {
        std::error_code ignored;
        fs::remove(output, ignored);
        throw;
    }
}

}  // namespace

void registerPackCommand(CLI::App& app)
{
    auto* command = app.add_subcommand("pack", "Write OUT.pak, the signed package of the folder DIR, and OUT.idx, its signed index");
    auto arguments = std::make_shared<PackArguments>();
    command->add_option("--key", arguments->keyFile, "secret key file (K.key)")->required();
    command->add_option("--version", arguments->version, "the bundle's version text")->capture_default_str();
    command->add_flag("--unknown-size", arguments->unknownSize,
                      "write every file as a stream of unknown size with an end marker");
    command->add_option("--jobs", arguments->jobs, "files compressed at once (default: one per processor)")
        ->check(CLI::Range(1u, 1024u));
    command->add_flag("--quiet", arguments->quiet, "no progress line on the terminal");
    command->add_option("DIR", arguments->folder, "folder to pack")->required();
    command->add_option("OUT", arguments->output, "package to write")->required();
    command->callback([arguments] { runPack(*arguments); });
}
