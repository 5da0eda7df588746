#pragma once
// Inside verify: where the files of an index lie, judged before the check reads any of them.

#include "extract.h"

#include <optional>
#include <string>

namespace zorva {

// Where the files of an index lie, judged as a modpak's published name is, on the disk as it is
// now, each directory on the way once.
class IndexedPlaces {
public:
    explicit IndexedPlaces(const fs::path& installRoot) : judge(installRoot) {}
    // Nothing for zorvaconfig.json, which the updater rewrites itself on every run, however
    // the path reaches it. Throws "The check could not be made: " followed by
    // IndexedFileJudge's failure, for a path outside the root (through a link on the way
    // included) or absolute, at the root itself, among the updater's own files, with a control
    // character, or naming a file an earlier path of the index named.
    std::optional<fs::path> placeOf(const std::string& path);

private:
    IndexedFileJudge judge;
};

} // namespace zorva
