// The rules a published name is held to: on its text before anything changes, and where it
// lands on the disk when it is used.
#include "extract.h"
#include "links.h"
#include "manifest.h"
#include "name_rules.h"

#include <algorithm>

namespace zorva {
namespace {

const char* const controlCharacterReason = "with a control character in its name";
const char* const ownModPakReason = "that would replace one of the updater's own files";

Failure blockedName(const std::string& what, const std::string& why, const std::string& name) {
    return Failure("Blocked " + what + " " + why + ": " + printableName(name),
                   FailureKind::damagedRelease);
}

Failure blockedOutside(const std::string& what, const std::string& name) {
    return Failure("Blocked " + what + " outside installation root: " + name,
                   FailureKind::damagedRelease);
}

// A published name may only ever name something below the installation root, never the
// root itself. Throws the "weakly_canonical" failure when that cannot be decided.
bool namesSomethingInside(const fs::path& path, const fs::path& installRoot) {
    const fs::path last = path.filename();
    if (last.empty() || last == "." || last == "..")
        return false;
    return landsInside(path, installRoot);
}

// Where the platform keeps links that lead outside, a name at one is not acted on.
bool isKeptLink(const fs::path& path, const fs::path& installRoot) {
    return keepsLinksLeadingOutside() && isLink(path) &&
           !landsInside(path / fs::path(), installRoot);
}

// The name directly below the root that a published name reaches, judged on its text alone.
// A name that cannot be converted is left to the judgement where it is used.
std::string topNameByText(const std::string& name, const fs::path& root) {
    try {
        const fs::path relative =
            (root / pathFromPublishedName(name)).lexically_normal().lexically_relative(root);
        const fs::path first = relative.empty() ? fs::path() : *relative.begin();
        return first.empty() || first == "." || first == ".." ? std::string()
                                                              : narrowFromPath(first);
    } catch (const Failure&) {
        return {};
    }
}

bool isProtectedFromRemoval(const std::string& topName) {
    return isOwnDocumentName(topName) || isLocalConfigName(topName);
}

// The names the release's documents give are relative to the root they are joined to: a rooted
// one names no place a release may, even one inside the root, and neither does one the platform
// takes for something other than a file below the root.
bool leavesTheRootByItsText(const fs::path& published) {
    return published.has_root_path() || reachesBeyondFiles(published);
}

// A file the release writes, by its published name: `what` names it in a refusal.
fs::path writtenFileDestination(const std::string& what, const std::string& name,
                                const fs::path& installRoot) {
    if (hasControlCharacter(name))
        throw blockedName(what, controlCharacterReason, name);
    const fs::path published = pathFromPublishedName(name);
    fs::path destination = installRoot / published;
    if (leavesTheRootByItsText(published) || !namesSomethingInside(destination, installRoot) ||
        isKeptLink(destination, installRoot))
        throw blockedOutside(what, name);
    if (isOwnDocumentName(topNameBelow(destination, installRoot)))
        throw blockedName(what, ownModPakReason, name);
    return destination;
}

} // namespace

void judgeModPakNameText(const std::string& name, const fs::path& root) {
    if (hasControlCharacter(name))
        throw blockedName("modpak", controlCharacterReason, name);
    if (isOwnDocumentName(topNameByText(name, root)))
        throw blockedName("modpak", ownModPakReason, name);
}

void judgeFileListNameText(const std::string& name, const fs::path& root) {
    if (hasControlCharacter(name))
        throw blockedName("file list entry", controlCharacterReason, name);
    if (isProtectedFromRemoval(topNameByText(name, root)))
        throw blockedName("file list entry", "that would remove one of the updater's own files",
                          name);
}

fs::path modPakDestination(const std::string& name, const fs::path& installRoot) {
    return writtenFileDestination("modpak", name, installRoot);
}

std::optional<fs::path> indexedFileDestination(const std::string& name,
                                               const fs::path& installRoot) {
    return IndexedFileJudge(installRoot).destinationOf(name);
}

std::string comparablePublishedName(const std::string& name) {
    std::string text = narrowFromPath(pathFromPublishedName(name).lexically_normal());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

IndexedFileJudge::IndexedFileJudge(fs::path installRoot, std::string entryName)
    : root(std::move(installRoot)), what(std::move(entryName)) {}

// What writtenFileDestination judges of the name's directory is the same for every name in it;
// the rest is judged name by name.
std::optional<fs::path> IndexedFileJudge::destinationOf(const std::string& name) {
    if (hasControlCharacter(name))
        throw blockedName(what, controlCharacterReason, name);
    const fs::path published = pathFromPublishedName(name);
    fs::path destination = root / published;
    const fs::path last = destination.filename();
    if (leavesTheRootByItsText(published) || last.empty() || last == "." || last == "..")
        throw blockedOutside(what, name);
    const JudgedDirectory& directory = judged(destination.parent_path());
    if (!directory.inside || isKeptLink(destination, root))
        throw blockedOutside(what, name);
    const std::string topName = directory.isRoot ? narrowFromPath(last) : directory.topName;
    if (isOwnDocumentName(topName))
        throw blockedName(what, ownModPakReason, name);
    if (!judgedNames.insert(comparablePublishedName(name)).second)
        throw blockedName(what, "listed twice", name);
    if (directory.isRoot && isLocalConfigName(topName))
        return std::nullopt;
    return destination;
}

const IndexedFileJudge::JudgedDirectory& IndexedFileJudge::judged(const fs::path& directory) {
    const auto found = directories.find(directory.native());
    if (found != directories.end())
        return found->second;
    // A trailing separator makes the directory itself the place judged.
    const fs::path itself = directory / fs::path();
    JudgedDirectory judgement;
    judgement.inside = landsInside(itself, root);
    if (judgement.inside) {
        judgement.topName = topNameBelow(itself, root);
        judgement.isRoot = judgement.topName.empty();
    }
    return directories.emplace(directory.native(), std::move(judgement)).first->second;
}

std::optional<fs::path> removablePlace(const std::string& name, const fs::path& installRoot) {
    if (hasControlCharacter(name))
        return std::nullopt;
    const fs::path published = pathFromPublishedName(name);
    fs::path path = installRoot / published;
    if (leavesTheRootByItsText(published) || !namesSomethingInside(path, installRoot) ||
        isKeptLink(path, installRoot) || isProtectedFromRemoval(topNameBelow(path, installRoot)))
        return std::nullopt;
    return path;
}

void judgeModPakName(const std::string& name, const fs::path& installRoot) {
    judgeModPakNameText(name, installRoot.lexically_normal());
    (void)modPakDestination(name, installRoot);
}

void judgeFileListName(const std::string& name, const fs::path& installRoot) {
    judgeFileListNameText(name, installRoot.lexically_normal());
}

bool isArchiveName(const std::string& name) {
    const std::string suffix = ".7z";
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace zorva
