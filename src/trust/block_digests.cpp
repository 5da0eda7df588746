// The digests of an archive's fixed-size blocks, which let bytes be trusted a block at a time
// while the rest of the file is still on its way.
#include "trust.h"

#include "files.h"

namespace zorva {

std::string sha256Hex(const void* bytes, std::size_t size) {
    Sha256 digest;
    digest.add(bytes, size);
    return digest.finishHex();
}

std::vector<std::string> blockDigestsOf(const fs::path& file, std::size_t blockSize) {
    FileOwner input = openRegularFileForReading(file);
    if (!input)
        throw fileFailure("open", file);
    std::vector<std::string> digests;
    std::string block(blockSize, '\0');
    std::size_t count = 0;
    do {
        count = std::fread(block.data(), 1, block.size(), input.get());
        if (count > 0)
            digests.push_back(sha256Hex(block.data(), count));
    } while (count > 0 && count == block.size());
    if (std::ferror(input.get()) != 0)
        throw fileFailure("read", file);
    return digests;
}

} // namespace zorva
