// Unpacks one archive with the updater's extraction, so that a script can time it and
// its peak memory beside another extractor. With a flush mode, what it wrote is then
// forced to the disk: "syncfs" as the modpak loop does, or "each" by an fsync of every
// file written and of every folder holding one, the other way to make it durable.
#include "extract.h"

#include <cstdio>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool fsyncPath(const zorva::fs::path& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = fsync(fd) == 0;
    (void)close(fd);
    return flushed;
}

bool flushEach(const std::vector<zorva::fs::path>& files) {
    std::set<zorva::fs::path> folders;
    for (const zorva::fs::path& file : files) {
        if (!fsyncPath(file, O_RDONLY))
            return false;
        folders.insert(file.parent_path());
    }
    for (const zorva::fs::path& folder : folders)
        if (!fsyncPath(folder, O_RDONLY | O_DIRECTORY))
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc == 4 ? argv[3] : "";
    if ((argc != 3 && argc != 4) ||
        (argc == 4 && std::strcmp(mode, "syncfs") != 0 && std::strcmp(mode, "each") != 0)) {
        std::fprintf(stderr, "usage: apply_extract_bench ARCHIVE DESTINATION [syncfs|each]\n");
        return 2;
    }
    zorva::prepareNarrowTextConversions();
    try {
        const zorva::fs::path destination = zorva::pathFromNarrow(argv[2]);
        const std::vector<zorva::fs::path> written =
            zorva::extractArchive(zorva::pathFromNarrow(argv[1]), destination);
        const bool flushed = std::strcmp(mode, "syncfs") == 0
                                 ? !zorva::flushToDisk(destination, written)
                             : std::strcmp(mode, "each") == 0 ? flushEach(written)
                                                              : true;
        if (!flushed) {
            std::fprintf(stderr, "the flush failed\n");
            return 1;
        }
    } catch (const zorva::Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
