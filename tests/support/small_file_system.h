#pragma once
// A file system of a chosen size, made for one test, so that the disk can be filled
// without touching the machine's own.

#include "common.h"

#include <cstdint>
#include <optional>

namespace zorva::test {

// A tmpfs of `megabytes` (MiB) mounted on a fresh directory, unmounted and removed when the
// owner goes. Mounting needs root; where the machine refuses it, `mounted()` is false and
// the test skips itself.
class SmallFileSystem {
public:
    explicit SmallFileSystem(std::uintmax_t megabytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return isMounted; }
    const fs::path& path() const { return mountPoint; }
    // What the system reports as free to an ordinary writer.
    std::uintmax_t freeBytes() const;
    // The free space the updater keeps on it.
    std::uintmax_t reserveBytes() const;

private:
    fs::path mountPoint;
    bool isMounted = false;
};

} // namespace zorva::test
