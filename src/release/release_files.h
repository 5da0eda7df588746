#pragma once
// What the release tool reads of a release folder: plain files standing inside it, no larger
// than clients take them.

#include "common.h"

#include <cstdint>
#include <random>
#include <string>

namespace zorva {

// The path of the file published as `name` in the release folder, once what stands there is
// known to be a plain file: a regular file that no link leads to. A link (wherever it points,
// or a link among the folders on the way), a pipe, a device, a socket or a directory is
// refused before anything opens it, so that no read waits for ever or takes in a file from
// elsewhere. Nothing at all at the path passes, for the reader to tell as it always has. The
// caller judges first that the name stays inside the folder.
// Throws "Not a plain file inside the release folder: <path> (<what stands there>)".
fs::path plainFileIn(const fs::path& releaseDir, const std::string& name);

// As plainFileIn, for a modpak file that the folder must hold. Throws also
// "Missing modpak file: <path>".
fs::path modPakFileIn(const fs::path& releaseDir, const std::string& name);

// As plainFileIn, for a file that clients download under a size limit; a larger one is refused
// as every client refuses it. Throws also
// "Larger than the limit of <limit> bytes that clients download: <path> (<size> bytes)".
fs::path downloadableFileIn(const fs::path& releaseDir, const std::string& name,
                            std::uintmax_t sizeLimit);

// A scratch folder of the tool's own under the system's temporary folder, removed with its
// content when its owner goes.
class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        for (;;) {
            where = fs::temp_directory_path() / ("zorva-release-" + std::to_string(random()));
            if (fs::create_directory(where))
                return;
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        (void)fs::remove_all(where, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return where; }

private:
    fs::path where;
};

} // namespace zorva
