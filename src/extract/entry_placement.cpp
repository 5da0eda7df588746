// Whether a path lands inside a root, and the placement of archive entries under the
// extraction destination: every name and link target is judged by where the file system
// would really put it, links already on disk included.
#include "entry_placement.h"
#include "entry_names.h"
#include "extract.h"
#include "files.h"
#include "links.h"
#include "manifest.h"
#include "name_rules.h"
#include "place_kind.h"

#include <archive_entry.h>

#include <iterator>
#include <optional>
#include <string>

namespace zorva {
namespace {

using NativeText = fs::path::string_type;

bool isSeparator(fs::path::value_type character) {
    // On Windows the system's separator is '\\'; where it is '/', the test is the same twice.
    // NOLINTNEXTLINE(misc-redundant-expression)
    return character == '/' || character == fs::path::preferred_separator;
}

// A root form such as "/" or "C:\" already ends with its separator; trimming it lets the
// same prefix rule serve every root.
NativeText withoutTrailingSeparators(NativeText text) {
    while (!text.empty() && isSeparator(text.back()))
        text.pop_back();
    return text;
}

bool isSameOrBelow(const NativeText& inner, const NativeText& outer) {
    if (inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0)
        return false;
    return inner.size() == outer.size() || isSeparator(inner[outer.size()]);
}

Failure blockedEntry(const std::string& where) {
    return Failure("Blocked archive entry outside destination: " + where,
                   FailureKind::damagedRelease);
}

// A trailing separator makes the path itself, not its parent, the directory checked.
fs::path asDirectory(const fs::path& path) { return path / fs::path(); }

// Where the writer puts the entry once it has dropped "." components and trailing
// separators: a name like "." places the entry at the destination itself.
fs::path placedLocation(const fs::path& target) {
    fs::path location = target.lexically_normal();
    return location.has_filename() ? location : location.parent_path();
}

NativeText rootFormOf(const fs::path& root) {
    return withoutTrailingSeparators(resolvedPath(root).native());
}

Failure refusedEntry(const std::string& why, const std::string& name) {
    return Failure("Blocked archive entry " + why + ": " + printableName(name),
                   FailureKind::damagedRelease);
}

void refuseControlCharacters(const std::optional<std::string>& text) {
    if (text && hasControlCharacter(*text))
        throw refusedEntry("with a control character in its name", *text);
}

// The writer makes regular files, directories and links; a pipe or a device would make the
// updater, or whatever opens it, wait for ever or reach hardware.
bool isPlainKind(archive_entry* entry) {
    const auto type = archive_entry_filetype(entry);
    return type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK;
}

bool landsInsideForm(const fs::path& target, const fs::path& root, const NativeText& rootForm) {
    const fs::path checked = target.has_parent_path() ? target.parent_path() : root;
    return isSameOrBelow(resolvedPath(checked).native(), rootForm);
}

} // namespace

bool landsInside(const fs::path& target, const fs::path& root) {
    return landsInsideForm(target, root, rootFormOf(root));
}

std::string topNameBelow(const fs::path& target, const fs::path& root) {
    const fs::path checked = target.has_parent_path() ? target.parent_path() : root;
    const fs::path relative =
        (resolvedPath(checked) / target.filename()).lexically_relative(rootFormOf(root));
    if (relative.empty() || *relative.begin() == "." || *relative.begin() == "..")
        return {};
    return narrowFromPath(*relative.begin());
}

EntryPlacement::EntryPlacement(const fs::path& destinationPath)
    : destination(destinationPath), destinationResolved(resolvedPath(destinationPath)),
      destinationForm(withoutTrailingSeparators(destinationResolved.native())) {}

// Judged as landsInside judges it, the receiving directory resolved through the judged ways.
bool EntryPlacement::holds(const fs::path& target) {
    const fs::path checked = target.has_parent_path() ? target.parent_path() : destination;
    return isSameOrBelow(resolvedDirectory(checked).native(), destinationForm);
}

// The path as resolvedPath gives it. A directory whose way is plain is the destination's
// form joined with its names; any other is left to the system.
fs::path EntryPlacement::resolvedDirectory(const fs::path& directory) {
    const std::optional<fs::path> below = cleanlyBelow(directory);
    if (!below || !isPlainWay(*below))
        return resolvedPath(directory);
    return below->empty() ? destinationResolved : destinationResolved / *below;
}

// The path as resolvedPath gives it, for a place whose last name is followed only when it is
// a link: anything else resolves where its directory does.
fs::path EntryPlacement::resolvedPlace(const fs::path& location) {
    const fs::path name = location.filename();
    if (name.empty() || name == "." || name == ".." || placeKindOf(location) == PlaceKind::unknown)
        return resolvedPath(location);
    return resolvedDirectory(location.parent_path()) / name;
}

// The names that follow the destination's own text in `path`, when each is an ordinary name:
// no root, no empty name, no "." or "..", whose meaning depends on links the text does not
// show. Empty for the destination itself.
std::optional<fs::path> EntryPlacement::cleanlyBelow(const fs::path& path) const {
    const NativeText base = withoutTrailingSeparators(destination.native());
    const NativeText& text = path.native();
    if (!isSameOrBelow(text, base))
        return std::nullopt;
    if (text.size() <= base.size() + 1)
        return text.size() == base.size() ? std::optional<fs::path>(fs::path()) : std::nullopt;
    fs::path below(text.substr(base.size() + 1));
    if (below.has_root_path())
        return std::nullopt;
    for (const fs::path& name : below)
        if (name.empty() || name == "." || name == "..")
            return std::nullopt;
    return below;
}

bool EntryPlacement::isPlainWay(const fs::path& below) {
    if (below.empty() || plainWays.count(below.native()) != 0)
        return true;
    if (!isPlainWay(below.parent_path()))
        return false;
    const PlaceKind kind = placeKindOf(destination / below);
    if (kind != PlaceKind::missing && kind != PlaceKind::directory)
        return false;
    plainWays.insert(below.native());
    return true;
}

fs::path EntryPlacement::place(archive_entry* entry, const std::string& name) {
    refuseControlCharacters(name);
    refuseControlCharacters(entryHardLink(entry));
    refuseControlCharacters(entrySymbolicLink(entry));
    const fs::path published = pathFromPublishedName(name);
    fs::path target = destination / published;
    if (reachesBeyondFiles(published) || !holds(target))
        throw blockedEntry(messagePath(target));
    placeHardLink(entry);
    checkSymbolicLink(entry, target);
    if (!isPlainKind(entry))
        throw refusedEntry("that is not a file, directory or link", name);
    checkPlace(placedLocation(target), archive_entry_filetype(entry) == AE_IFREG, name);
    refuseKeptLink(placedLocation(target));
    if (archive_entry_filetype(entry) == AE_IFLNK || entryHardLink(entry))
        plainWays.clear(); // a hard link to a link is a link too
    setEntryPathName(entry, target);
    return target;
}

// The writer makes a hard link to whatever the joined target is on disk; a target that is
// itself a link leading outside would share an outside file, so it is followed too. The
// entry's data is written into the shared file, so it must not be one of the updater's.
void EntryPlacement::placeHardLink(archive_entry* entry) {
    const std::optional<std::string> linked = entryHardLink(entry);
    if (!linked)
        return;
    const fs::path published = pathFromPublishedName(*linked);
    const fs::path target = destination / published;
    if (reachesBeyondFiles(published) || !holds(target) || !holds(asDirectory(target)))
        throw blockedEntry(messagePath(target));
    checkPlace(placedLocation(target), false, *linked);
    setEntryHardLink(entry, target);
}

// Judged both where the entry lands and where its last link leads: the writer replaces a
// link with a file, but takes a link to a directory as that directory and sets its mode.
void EntryPlacement::checkPlace(const fs::path& location, bool asFile, const std::string& name) {
    for (const fs::path& resolved :
         {resolvedDirectory(location.parent_path()) / location.filename(),
          resolvedPlace(location)}) {
        const fs::path relative = resolved.lexically_relative(fs::path(destinationForm));
        const std::string top =
            relative.empty() ? std::string() : narrowFromPath(*relative.begin());
        if (top == ".")
            throw refusedEntry("that would change the destination itself", name);
        const bool fileAtConfig = asFile && std::distance(relative.begin(), relative.end()) == 1;
        if (isOwnDocumentName(top) || (isLocalConfigName(top) && !fileAtConfig))
            throw refusedEntry("that would replace one of the updater's own files", name);
    }
}

// Where the platform keeps links that lead outside, the writer must not replace one: under
// Wine that would remove what the link leads to.
void EntryPlacement::refuseKeptLink(const fs::path& location) {
    if (keepsLinksLeadingOutside() && isLink(location) && !holds(asDirectory(location)))
        throw blockedEntry(messagePath(location));
}

// The link is stored as it is, so it is judged the way the system will follow it.
void EntryPlacement::checkSymbolicLink(archive_entry* entry, const fs::path& target) {
    const std::optional<std::string> linkText = entrySymbolicLink(entry);
    if (!linkText)
        return;
    const fs::path linked = pathFromNarrow(*linkText);
    const fs::path location = placedLocation(target);
    if (linked.has_root_path() || reachesBeyondFiles(linked) ||
        !holds(asDirectory(location.parent_path() / linked)))
        throw blockedEntry(*linkText);
    symbolicLinks.emplace_back(location, *linkText);
}

void EntryPlacement::confirmLinksStayInside() {
    for (const auto& [location, linkText] : symbolicLinks) {
        if (!isLink(location) || holds(asDirectory(location)))
            continue;
        removeQuietly(location);
        throw blockedEntry(linkText);
    }
}

} // namespace zorva
