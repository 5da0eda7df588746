// POSIX: paths are bytes, and a file opened without blocking can be judged before it is read.
#include "descriptor_posix.h"
#include "files.h"

#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace zorva {

bool isRegularFile(int descriptor) {
    struct stat status {};
    return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

namespace {

bool fitsAnOffset(std::uint64_t offset) {
    return offset <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}

// Opening without blocking keeps a pipe from waiting for a writer; once the file is known
// to be regular, blocking reads are restored.
bool restoreBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

FileOwner openForReading(const fs::path& path, int moreFlags) {
    Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | moreFlags));
    if (file.get() < 0 || !isRegularFile(file.get()) || !restoreBlocking(file.get()))
        return FileOwner();
    FileOwner stream(fdopen(file.get(), "rb"));
    if (stream)
        (void)file.release();
    return stream;
}

} // namespace

FileOwner openNativeFile(const fs::path& path, const char* mode) {
    return FileOwner(std::fopen(path.c_str(), mode));
}

FileOwner openRegularFileForReading(const fs::path& path) { return openForReading(path, 0); }

FileOwner openFileItselfForReading(const fs::path& path) {
    return openForReading(path, O_NOFOLLOW);
}

bool seekFile(std::FILE* file, std::uint64_t offset) {
    return fitsAnOffset(offset) && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool cutFile(std::FILE* file, std::uint64_t size) {
    return fitsAnOffset(size) && std::fflush(file) == 0 &&
           ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
}

bool flushStreamToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

bool replaceFile(const fs::path& replacement, const fs::path& target) {
    std::error_code error;
    fs::rename(replacement, target, error);
    return !error;
}

} // namespace zorva
