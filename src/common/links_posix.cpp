// POSIX: the link's own status tells a link. A path is resolved name by name as the system
// walks it when the updater writes there: a name that does not exist yet becomes a directory
// on the way, and ".." goes to the parent of what the name before it resolved to. A tree is
// removed through the descriptors of its folders, so that a folder swapped for a link while it
// is removed is never entered.
#include "descriptor_posix.h"
#include "links.h"

#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace zorva {
namespace {

// The system's own limit on the links it follows in one path, as Linux sets it.
constexpr int mostLinksFollowed = 40;

Failure unresolvable(const fs::path& path, const std::error_code& error) {
    return fileSystemFailure("weakly_canonical", error, {path});
}

// The names still to walk, the first at the front; a link's text joins them at the front.
using Names = std::deque<fs::path>;

void putInFront(Names& names, const fs::path& relative) {
    Names inFront(relative.begin(), relative.end());
    names.insert(names.begin(), inFront.begin(), inFront.end());
}

class Walk {
public:
    explicit Walk(const fs::path& asked) : path(asked) {}

    fs::path resolve() {
        std::error_code error;
        const fs::path absolute = fs::absolute(path, error);
        if (error)
            throw unresolvable(path, error);
        resolved = absolute.root_path();
        putInFront(names, absolute.relative_path());
        while (!names.empty()) {
            const fs::path name = std::move(names.front());
            names.pop_front();
            step(name);
        }
        return resolved;
    }

private:
    void step(const fs::path& name) {
        if (name.empty() || name == ".")
            return;
        if (name == "..") {
            resolved = resolved.parent_path();
            return;
        }
        const fs::path place = resolved / name;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(place, error);
        if (error && status.type() != fs::file_type::not_found)
            throw unresolvable(path, error);
        if (fs::is_symlink(status))
            follow(place);
        else
            resolved = place;
    }

    // The link's text is walked from the folder that holds the link.
    void follow(const fs::path& link) {
        if (++linksFollowed > mostLinksFollowed)
            throw unresolvable(path,
                               std::make_error_code(std::errc::too_many_symbolic_link_levels));
        std::error_code error;
        const fs::path target = fs::read_symlink(link, error);
        if (error)
            throw unresolvable(path, error);
        if (target.has_root_path())
            resolved = target.root_path();
        putInFront(names, target.relative_path());
    }

    const fs::path& path;
    fs::path resolved;
    Names names;
    int linksFollowed = 0;
};

} // namespace

bool isLink(const fs::path& path) {
    std::error_code ignored;
    return fs::is_symlink(fs::symlink_status(path, ignored));
}

fs::path resolvedPath(const fs::path& path) { return Walk(path).resolve(); }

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
