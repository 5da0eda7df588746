#pragma once
// POSIX only: the owner of a file descriptor, closed when the owner goes, for the platform
// files of every library that opens one.

#include <unistd.h>

#include <utility>

namespace zorva {

// Whether the open file is a regular file.
bool isRegularFile(int descriptor);

class Descriptor {
public:
    // A negative value, as a failed open returns, owns nothing.
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor() {
        if (fd >= 0)
            (void)::close(fd);
    }
    Descriptor(Descriptor&& other) noexcept : fd(other.release()) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd; }
    // Hands the descriptor to another owner, such as a stream opened on it.
    int release() { return std::exchange(fd, -1); }

private:
    int fd;
};

} // namespace zorva
