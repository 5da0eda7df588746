// POSIX: the file is mapped through its descriptor, which can be closed once it is mapped.
#include "descriptor_posix.h"
#include "mapped_file.h"

#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>

namespace zorva {

// Opened without blocking, so that a pipe at the path is refused rather than waited on.
MappedFile::MappedFile(const fs::path& path) {
    const Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw fileFailure("open", path);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size == 0)
        return;
    if (size > std::numeric_limits<std::size_t>::max())
        throw fileFailure("map", path);
    void* view =
        mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (view == MAP_FAILED)
        throw fileFailure("map", path);
    bytes = static_cast<const unsigned char*>(view);
    length = size;
}

MappedFile::~MappedFile() {
    if (bytes != nullptr)
        (void)munmap(const_cast<unsigned char*>(bytes), static_cast<std::size_t>(length));
}

} // namespace zorva
