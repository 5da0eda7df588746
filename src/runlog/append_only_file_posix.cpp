#include "append_only_file.h"
#include "descriptor_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorva {

struct AppendOnlyFile::Native {
    Descriptor descriptor;
};

namespace {

// A file of one name only: a second hard link would be a way to the same bytes from outside.
bool isPlainFile(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_nlink <= 1;
}

// Judged before opening, so that a device is never opened at all.
AppendOnlyFile::Opening judgeWhatStandsThere(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || isPlainFile(status))
        return AppendOnlyFile::Opening::opened;
    if (S_ISDIR(status.st_mode))
        return AppendOnlyFile::Opening::unavailable;
    return AppendOnlyFile::Opening::refused;
}

} // namespace

AppendOnlyFile::AppendOnlyFile() = default;
AppendOnlyFile::~AppendOnlyFile() = default;

AppendOnlyFile::Opening AppendOnlyFile::open(const fs::path& path) {
    close();
    const Opening judged = judgeWhatStandsThere(path);
    if (judged != Opening::opened)
        return judged;
    // O_NOFOLLOW and O_NONBLOCK hold even if something else was put there since the look:
    // a link fails with ELOOP, a pipe without a reader with ENXIO, and neither waits.
    const int descriptor = ::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return errno == ELOOP || errno == ENXIO ? Opening::refused : Opening::unavailable;
    auto opened = std::make_unique<Native>(Native{Descriptor(descriptor)});
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return Opening::unavailable;
    if (!isPlainFile(status))
        return Opening::refused;
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Opening::unavailable;
    native = std::move(opened);
    return Opening::opened;
}

void AppendOnlyFile::close() { native.reset(); }

bool AppendOnlyFile::isOpen() const { return native != nullptr; }

std::uintmax_t AppendOnlyFile::size() const {
    struct stat status {};
    if (!native || ::fstat(native->descriptor.get(), &status) != 0)
        return 0;
    return static_cast<std::uintmax_t>(status.st_size);
}

bool AppendOnlyFile::append(const std::string& bytes) {
    if (!native)
        return false;
    const ssize_t written = ::write(native->descriptor.get(), bytes.data(), bytes.size());
    return written >= 0 && static_cast<std::size_t>(written) == bytes.size();
}

} // namespace zorva
