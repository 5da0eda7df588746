// POSIX: the link's own status tells a link, and the standard library resolves links. A tree
// is removed through the descriptors of its folders, so that a folder swapped for a link while
// it is removed is never entered.
#include "descriptor_posix.h"
#include "links.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace zorva {

bool isLink(const fs::path& path) {
    std::error_code ignored;
    return fs::is_symlink(fs::symlink_status(path, ignored));
}

fs::path resolvedPath(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error)
        throw fileSystemFailure("weakly_canonical", error, {path});
    return resolved;
}

bool keepsLinksLeadingOutside() { return false; }

namespace {

struct FolderClose {
    void operator()(DIR* folder) const { (void)closedir(folder); }
};

// The names in the open folder; the descriptor stays the caller's.
std::vector<std::string> namesIn(int folder) {
    std::vector<std::string> names;
    const int listed = dup(folder);
    const std::unique_ptr<DIR, FolderClose> listing(listed < 0 ? nullptr : fdopendir(listed));
    if (!listing) {
        if (listed >= 0)
            (void)close(listed);
        return names;
    }
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return names;
}

void removeEntryIn(int folder, const std::string& name) noexcept;

void removeContentsOf(int folder) noexcept {
    try {
        for (const std::string& name : namesIn(folder))
            removeEntryIn(folder, name);
    } catch (const std::exception&) {
        // Out of memory: what is left stays.
    }
}

// A file or a link goes at once; only a folder opened as one, never through a link, is
// entered.
void removeEntryIn(int folder, const std::string& name) noexcept {
    if (unlinkat(folder, name.c_str(), 0) == 0)
        return;
    const Descriptor inner(
        openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (inner.get() < 0)
        return;
    removeContentsOf(inner.get());
    (void)unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

} // namespace

void removeTree(const fs::path& path) noexcept {
    if (unlink(path.c_str()) == 0)
        return;
    const Descriptor folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return;
    removeContentsOf(folder.get());
    (void)rmdir(path.c_str());
}

} // namespace zorva
