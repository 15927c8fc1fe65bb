#pragma once

// A corpus of real files for the benchmarks that need more than synthetic
// entries: this machine's libraries, programs, documentation and headers.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct Corpus {
    std::vector<std::string> names;  // relative to the folder, "/"-separated, sorted
    std::uintmax_t bytes = 0;
};

// Fills `folder` with about targetBytes of files, taken in turn from each
// source folder in sorted order, so that the corpus mixes every kind of file
// whatever its size; files of largestFile bytes or more are passed over.
// Each file is linked where the file system allows, copied otherwise.
Corpus gatherCorpus(const std::filesystem::path& folder, std::uintmax_t targetBytes, std::uintmax_t largestFile);
