/*
 * Opens C streams by path on POSIX and forces written bytes to disk. A file for reading is checked
 * through its open descriptor, so the file checked is the file read.
 */
#include "native_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace zorva::detail {
namespace {

class Descriptor {
public:
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor() {
        if (fd >= 0)
            (void)close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }
    // Leaves -1 behind, so the destructor closes nothing.
    int release() { return std::exchange(fd, -1); }

private:
    int fd;
};

bool isRegularFile(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// Opening without blocking keeps a pipe from waiting for a writer; once the file is known
// to be regular, blocking reads are restored.
bool restoreBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

} // namespace

FileOwner openNativeFile(const fs::path& path, const char* mode) {
    return FileOwner(std::fopen(path.c_str(), mode));
}

FileOwner openRegularFileForReading(const fs::path& path) {
    Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0 || !isRegularFile(file.get()) || !restoreBlocking(file.get()))
        return FileOwner();
    // A failed fdopen leaves the descriptor open for its owner to close; after success the stream
    // closes it, so ownership is released.
    FileOwner stream(fdopen(file.get(), "rb"));
    if (stream)
        (void)file.release();
    return stream;
}

// fflush must come first: fsync covers only bytes that have left the stream's buffer.
bool flushToDisk(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

} // namespace zorva::detail
