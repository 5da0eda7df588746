#pragma once
// Inside the delta library: a file turned into a row's bytes, segment after segment.

#include "delta.h"
#include "mapped_file.h"

#include <functional>

namespace zorva {

// Takes the encoded bytes as they come.
using ByteSink = std::function<void(const unsigned char* bytes, std::size_t count)>;

struct Encoded {
    FileContent target;       // as it was read
    std::uint64_t length = 0; // the bytes handed to the sink
};

// Encodes `target`, read in pieces, against `base` when there is one (a patch), else alone (a
// whole file). `path` names the file in a refusal. Throws as DeltaPackWriter's additions do,
// and what `sink` throws.
Encoded encodeFile(const std::string& path, const fs::path& target, const MappedFile* base,
                   const ByteSink& sink);

} // namespace zorva
