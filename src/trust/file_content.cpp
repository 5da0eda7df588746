// The size and SHA-256 of a file, measured as its bytes are read, in one pass.
#include "files.h"
#include "trust.h"

namespace zorva {
namespace {

// The returned function keeps references to `digest` and `content`, so both must outlive it, while
// `alsoTake` is copied into it. The size grows with each piece, but `sha256` stays empty until the
// caller finishes the digest.
std::function<void(const char*, std::size_t)>
measuring(Sha256& digest, FileContent& content,
          const std::function<void(const char*, std::size_t)>& alsoTake) {
    return [&digest, &content, alsoTake](const char* bytes, std::size_t count) {
        digest.add(bytes, count);
        content.size += count;
        if (alsoTake)
            alsoTake(bytes, count);
    };
}

} // namespace

FileContent measureFile(const fs::path& file,
                        const std::function<void(const char* bytes, std::size_t count)>& alsoTake) {
    Sha256 digest;
    FileContent content;
    readFileInPieces(file, measuring(digest, content, alsoTake));
    // Finishing ends the digest, so it waits until every piece has been added.
    content.sha256 = digest.finishHex();
    return content;
}

std::optional<FileContent> measureFileItself(const fs::path& file) {
    const FileOwner stream = openFileItselfForReading(file);
    if (!stream)
        return std::nullopt;
    Sha256 digest;
    FileContent content;
    // The null callback becomes an empty function, which measuring tests for before calling.
    if (!readStreamInPieces(stream.get(), measuring(digest, content, nullptr)))
        return std::nullopt;
    content.sha256 = digest.finishHex();
    return content;
}

} // namespace zorva
