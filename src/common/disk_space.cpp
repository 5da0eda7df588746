#include "common.h"

#include <algorithm>
#include <string>

namespace zorva {
namespace {

const std::uintmax_t bytesPerMegabyte = std::uintmax_t{1000} * 1000;
const std::uintmax_t largestReserveBytes = 256 * bytesPerMegabyte;
const std::uintmax_t reserveShareDivisor = 100;

// "1,234 MB", from a whole number of megabytes.
std::string megabytesText(std::uintmax_t megabytes) { return groupedThousands(megabytes) + " MB"; }

std::uintmax_t megabytesRoundedUp(std::uintmax_t bytes) {
    return bytes / bytesPerMegabyte + (bytes % bytesPerMegabyte != 0 ? 1 : 0);
}

struct FolderSpace {
    fs::path folder;
    fs::space_info space;
};

// The nearest folder that exists at or above `path`, with its file system's size and free
// space (one question to the system gives both); none when the system cannot tell. A folder
// is what a player can free space in: the file a check is made for may not exist yet.
std::optional<FolderSpace> folderSpaceAt(fs::path path) {
    std::error_code error;
    while (!path.empty()) {
        if (fs::is_directory(path, error)) {
            const fs::space_info space = fs::space(path, error);
            if (!error)
                return FolderSpace{path, space};
        }
        if (path == path.parent_path())
            break;
        path = path.parent_path();
    }
    return std::nullopt;
}

} // namespace

std::uintmax_t diskReserveBytes(std::uintmax_t totalBytes) {
    return std::min(largestReserveBytes, totalBytes / reserveShareDivisor);
}

void requireDiskSpace(const fs::path& where, std::uintmax_t bytes, const std::string& what) {
    const std::optional<FolderSpace> found = folderSpaceAt(where);
    if (!found)
        return;
    const std::uintmax_t available = found->space.available;
    const std::uintmax_t reserve = diskReserveBytes(found->space.capacity);
    if (available >= reserve && available - reserve >= bytes)
        return;
    const std::uintmax_t needed = megabytesRoundedUp(bytes + reserve);
    const std::uintmax_t free = available / bytesPerMegabyte;
    FailureDetails details;
    details.shortMegabytes = std::max<std::uintmax_t>(needed - std::min(needed, free), 1);
    details.folder = found->folder;
    details.places.push_back(found->folder);
    throw Failure("Not enough disk space for " + what + ": " + megabytesText(needed) +
                      " needed, counting " + megabytesText(megabytesRoundedUp(reserve)) +
                      " kept free, and " + megabytesText(free) + " free on " +
                      messagePath(found->folder),
                  FailureKind::diskSpace, std::move(details));
}

} // namespace zorva
