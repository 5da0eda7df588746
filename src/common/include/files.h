#pragma once
// C stream files opened by their native path (wide on Windows, so that no name is lost to
// the code page), each owned so that every path closes it; reading them piece by piece, the
// forcing of written bytes to disk, the one-step replacement, quiet clean-up, and what stands
// at a path itself. These answer with a result rather than a failure, except where a throw is
// named.

#include "common.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

namespace zorva {

struct FileClose {
    void operator()(std::FILE* file) const { (void)std::fclose(file); }
};
using FileOwner = std::unique_ptr<std::FILE, FileClose>;

// `mode` is an fopen mode such as "wb". Empty when the file cannot be opened.
FileOwner openNativeFile(const fs::path& path, const char* mode);

// Opens a regular file for reading. Anything else (a directory, a pipe, a device) gives
// empty, without waiting for a writer to appear at the other end of a pipe.
FileOwner openRegularFileForReading(const fs::path& path);

// The same for a file that must be the very one at the path: a link there gives empty too,
// never what it leads to.
FileOwner openFileItselfForReading(const fs::path& path);

// Moves the stream to `offset` bytes from the file's start, past 4 GiB too; false when it
// cannot.
bool seekFile(std::FILE* file, std::uint64_t offset);
// Flushes the stream and cuts its file to `size` bytes, past 4 GiB too; false when it cannot.
bool cutFile(std::FILE* file, std::uint64_t size);

// Hands the stream's remaining bytes to `take`, piece by piece in order, so that a file of any
// size is read without being held whole; false when a read fails. Throws what `take` throws.
bool readStreamInPieces(std::FILE* file,
                        const std::function<void(const char* bytes, std::size_t count)>& take);

// The same for every byte of the regular file at the path (openRegularFileForReading).
// Throws "Unable to open file: <path>" when it cannot be opened or read.
void readFileInPieces(const fs::path& path,
                      const std::function<void(const char* bytes, std::size_t count)>& take);

// Flushes the stream's buffer and the system's cache of the file to the disk.
bool flushStreamToDisk(std::FILE* file);

// Closes the file; false when the close could not write the last buffered bytes.
bool closeFile(FileOwner file);

// Puts `replacement` at `target`'s place in one step, replacing what stands there; false when
// it cannot. On Windows a file that anyone else has open, even for a moment (a virus scanner
// reading what was just written, an indexer), can be neither the source nor the target of
// the move: that refusal is waited out for up to two seconds before it counts.
bool replaceFile(const fs::path& replacement, const fs::path& target);

// Clean-up: every error is ignored.
void removeQuietly(const fs::path& path) noexcept;

// Clean-up of a place of the updater's own making, such as a part file's: a file, a link
// (never what it leads to) or a directory with everything in it, so that nothing stands in the
// way of what is made there next; every error is ignored. Unlike removeTree (links.h), which
// removes what a published name reaches, it removes a link on every platform.
void removeEntirely(const fs::path& path);

// Whether a regular file, or a directory, stands at the path itself: a link to one (on
// Windows a junction too) is not followed, and anything the system cannot tell about is not
// one.
bool isRegularFileItself(const fs::path& path);
bool isDirectoryItself(const fs::path& path);

} // namespace zorva
