#include "common.h"

#include <string>

namespace zorva {
namespace {

const std::uintmax_t bytesPerMegabyte = std::uintmax_t{1000} * 1000;

// "1,234 MB", from a whole number of megabytes.
std::string megabytesText(std::uintmax_t megabytes) { return groupedThousands(megabytes) + " MB"; }

// The free space of the file system that holds `path`, asked of the nearest folder that
// exists; none when the system cannot tell.
std::optional<std::uintmax_t> freeSpaceAt(fs::path path) {
    std::error_code error;
    while (!path.empty()) {
        const fs::space_info space = fs::space(path, error);
        if (!error)
            return space.available;
        if (path == path.parent_path())
            break;
        path = path.parent_path();
    }
    return std::nullopt;
}

} // namespace

void requireDiskSpace(const fs::path& where, std::uintmax_t bytes, const std::string& what) {
    const std::optional<std::uintmax_t> available = freeSpaceAt(where);
    if (!available || (*available >= diskReserveBytes && *available - diskReserveBytes >= bytes))
        return;
    // The need is rounded up and the free space down, so the figures never look sufficient.
    const std::uintmax_t needed =
        (bytes + diskReserveBytes + bytesPerMegabyte - 1) / bytesPerMegabyte;
    throw Failure("Not enough disk space for " + what + ": " + megabytesText(needed) +
                  " needed, counting " + megabytesText(diskReserveBytes / bytesPerMegabyte) +
                  " kept free, and " + megabytesText(*available / bytesPerMegabyte) + " free on " +
                  narrowFromPath(where));
}

} // namespace zorva
