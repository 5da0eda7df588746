/*
 * Mounts a size-limited tmpfs on a fresh temporary directory, so that tests can measure and fill a
 * small disk; the destructor unmounts it before removing the directory.
 */
#include "small_file_system.h"

#include <string>
#include <sys/mount.h>

#include <gtest/gtest.h>

namespace zorva::test {

SmallFileSystem::SmallFileSystem(std::uintmax_t megabytes) {
    std::string pattern = (fs::temp_directory_path() / "zorva-small-fs-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw Failure("mkdtemp failed for " + pattern);
    mountPoint = pattern;
    const std::string options = "size=" + std::to_string(megabytes) + "m,mode=0755";
    // Mounting needs privileges, so a refusal is recorded, not thrown; the space queries then
    // describe the file system that holds the temporary directory.
    isMounted = mount("zorva-test", mountPoint.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
    if (isMounted)
        (void)umount2(mountPoint.c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove_all(mountPoint, ignored);
}

std::uintmax_t SmallFileSystem::freeBytes() const { return fs::space(mountPoint).available; }

std::uintmax_t SmallFileSystem::reserveBytes() const {
    return diskReserveBytes(fs::space(mountPoint).capacity);
}

} // namespace zorva::test
