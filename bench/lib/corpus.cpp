/*
 * Walks four system folders, keeping regular files that are not symlinks and are under the size
 * limit. It then takes one file from each folder in turn, by sorted position, into `folder` under
 * that folder's tag until the byte target is met. Each file is hard-linked or else copied, and its
 * relative name is recorded.
 */
#include "corpus.h"

#include <algorithm>
#include <map>

namespace fs = std::filesystem;

Corpus gatherCorpus(const fs::path& folder, std::uintmax_t targetBytes, std::uintmax_t largestFile)
{
    const std::map<std::string, fs::path> roots = {
        {"lib", "/usr/lib/x86_64-linux-gnu"}, {"bin", "/usr/bin"}, {"doc", "/usr/share/doc"}, {"include", "/usr/include"}};
    std::map<std::string, std::vector<fs::path>> files;
    for (const auto& [tag, root] : roots) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            // At the first error the walk of that root stops and keeps the files already found;
            // folders that deny permission are skipped.
            if (error) break;
            if (it->is_regular_file() && !it->is_symlink() && it->file_size() < largestFile)
                files[tag].push_back(it->path());
        }
        std::sort(files[tag].begin(), files[tag].end());
    }
    Corpus corpus;
    // Round n takes the n-th file of each list. The loop ends when the target is reached or every
    // list is exhausted, so the corpus overshoots the target by at most one file.
    for (std::size_t index = 0; corpus.bytes < targetBytes; ++index) {
        bool any = false;
        for (const auto& [tag, list] : files) {
            if (index >= list.size() || corpus.bytes >= targetBytes) continue;
            any = true;
            const fs::path relative = fs::path(tag) / list[index].lexically_relative(roots.at(tag));
            const fs::path copy = folder / relative;
            fs::create_directories(copy.parent_path());
            std::error_code error;
            fs::create_hard_link(list[index], copy, error);
            // When linking fails, for example across file systems, the file is copied instead,
            // replacing any earlier copy.
            if (error) fs::copy_file(list[index], copy, fs::copy_options::overwrite_existing);
            corpus.bytes += fs::file_size(copy);
            corpus.names.push_back(relative.generic_string());
        }
        if (!any) break;
    }
    std::sort(corpus.names.begin(), corpus.names.end());
    return corpus;
}
