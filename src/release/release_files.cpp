// The release folder as the tool reads it: each path is looked at, without following links,
// component by component before it is opened.
#include "release_files.h"

namespace zorva {
namespace {

// What stands at the path itself, a link not followed; not_found when nothing does, or when
// the system cannot tell (the reader then fails as it would have).
fs::file_status standingAt(const fs::path& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored);
}

bool isAbsent(const fs::file_status& status) {
    return status.type() == fs::file_type::not_found || status.type() == fs::file_type::none;
}

std::string kindOf(fs::file_type type) {
    switch (type) {
    case fs::file_type::symlink:
        return "a link";
    case fs::file_type::directory:
        return "a directory";
    case fs::file_type::fifo:
        return "a pipe";
    case fs::file_type::block:
    case fs::file_type::character:
        return "a device";
    case fs::file_type::socket:
        return "a socket";
    default:
        return "not a regular file";
    }
}

Failure notPlain(const fs::path& file, const std::string& what) {
    return Failure("Not a plain file inside the release folder: " + messagePath(file) + " (" +
                   what + ")");
}

} // namespace

fs::path plainFileIn(const fs::path& releaseDir, const std::string& name) {
    const fs::path relative = pathFromPublishedName(name);
    fs::path file = releaseDir / relative;
    fs::path reached = releaseDir;
    // The folder itself is the operator's to give, through a link or not.
    fs::file_status status(fs::file_type::directory);
    for (const fs::path& component : relative) {
        if (status.type() == fs::file_type::symlink)
            throw notPlain(file, "under the link " + messagePath(reached));
        reached /= component;
        status = standingAt(reached);
        if (isAbsent(status))
            return file;
    }
    if (status.type() != fs::file_type::regular)
        throw notPlain(file, kindOf(status.type()));
    return file;
}

fs::path modPakFileIn(const fs::path& folder, const std::string& name) {
    fs::path file = plainFileIn(folder, name);
    if (!pathExists(file))
        throw Failure("Missing modpak file: " + messagePath(file));
    return file;
}

fs::path downloadableFileIn(const fs::path& releaseDir, const std::string& name,
                            std::uintmax_t sizeLimit) {
    fs::path file = plainFileIn(releaseDir, name);
    std::error_code absent;
    const std::uintmax_t size = fs::file_size(file, absent);
    if (!absent && size > sizeLimit)
        throw Failure("Larger than the limit of " + std::to_string(sizeLimit) +
                      " bytes that clients download: " + messagePath(file) + " (" +
                      std::to_string(size) + " bytes)");
    return file;
}

} // namespace zorva
