#pragma once
// Inside the extract library: how an archive entry is placed under the destination.

#include "common.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

struct archive_entry;

namespace zorva {

// The destination of one extraction. Its canonical form is taken once: entries are never
// written above the destination, so they cannot move it, and a destination an entry
// turned into a link would only make the check stricter. Each directory below it is judged
// once, until an entry makes a link; each entry then by its last name.
class EntryPlacement {
public:
    explicit EntryPlacement(const fs::path& destinationPath);

    // Points the entry (and its hard-link target) at the destination joined with `name`,
    // after checking that the entry, and any link it makes, stays inside; otherwise
    // throws "Blocked archive entry outside destination: <where>". Also refused, with the
    // entry's name: a name or link with a control character, an entry that is not a file,
    // directory or link, one that would change the destination itself, and one that would
    // write the updater's own files or anything but a file at zorvaconfig.json. Where links
    // leading outside are kept (keepsLinksLeadingOutside), an entry at one is blocked too.
    // Returns where the entry now points.
    fs::path place(archive_entry* entry, const std::string& name);

    // A link judged inside when it was made can point outside once later entries have
    // replaced a directory on its way with a link. Such a link is removed, then refused.
    void confirmLinksStayInside();

private:
    bool holds(const fs::path& target);
    fs::path resolvedDirectory(const fs::path& directory);
    fs::path resolvedPlace(const fs::path& location);
    std::optional<fs::path> cleanlyBelow(const fs::path& path) const;
    bool isPlainWay(const fs::path& below);
    void placeHardLink(archive_entry* entry);
    void checkSymbolicLink(archive_entry* entry, const fs::path& target);
    void checkPlace(const fs::path& location, bool asFile, const std::string& name);
    void refuseKeptLink(const fs::path& location);

    fs::path destination;
    fs::path destinationResolved;
    fs::path::string_type destinationForm;
    // Directories below the destination, by their names below it, on whose way every name
    // that stands is a directory and none a link: each resolves to the destination's form
    // joined with those names. Only a link changes that, so an entry that makes one clears
    // them all, whichever name it takes (one file system may take "A" for "a").
    std::unordered_set<fs::path::string_type> plainWays;
    std::vector<std::pair<fs::path, std::string>> symbolicLinks; // where, and its text
};

} // namespace zorva
