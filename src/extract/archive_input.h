#pragma once
// Inside the extract library: where an extraction's archive reader takes its bytes from, a
// whole file or a source of checked blocks, so that both go through the one extraction.

#include "extract.h"

#include <cstdint>
#include <functional>
#include <vector>

struct archive;

namespace zorva {

struct ArchiveInput {
    fs::path archive;      // names the archive in messages
    std::uint64_t size{0}; // the archive's bytes, against which the progress is told
    // Opens the reader on the bytes; libarchive's result.
    std::function<int(struct archive* reader)> open;
    // Throws the input's own failure, which holds over whatever the reader made of it.
    std::function<void()> requireSound = [] {};
};

// Unpacks every entry, as extractArchive describes.
std::vector<fs::path> extractEveryEntry(const ArchiveInput& input, const fs::path& destination,
                                        const ExtractionWatch& watch);

} // namespace zorva
