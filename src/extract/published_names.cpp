// The rules a published name is held to: on its text before anything changes, and where it
// lands on the disk when it is used.
#include "extract.h"
#include "links.h"
#include "manifest.h"
#include "name_rules.h"

namespace zorva {
namespace {

const char* const controlCharacterReason = "with a control character in its name";
const char* const ownModPakReason = "that would replace one of the updater's own files";

Failure blockedName(const std::string& what, const std::string& why, const std::string& name) {
    return Failure("Blocked " + what + " " + why + ": " + printableName(name));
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

// A file the release writes, by its published name: `what` names it in a refusal.
fs::path writtenFileDestination(const std::string& what, const std::string& name,
                                const fs::path& installRoot) {
    if (hasControlCharacter(name))
        throw blockedName(what, controlCharacterReason, name);
    const fs::path published = pathFromPublishedName(name);
    fs::path destination = installRoot / published;
    if (reachesBeyondFiles(published) || !namesSomethingInside(destination, installRoot) ||
        isKeptLink(destination, installRoot))
        throw Failure("Blocked " + what + " outside installation root: " + name);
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

fs::path indexedFileDestination(const std::string& name, const fs::path& installRoot) {
    return writtenFileDestination("content index entry", name, installRoot);
}

std::optional<fs::path> removablePlace(const std::string& name, const fs::path& installRoot) {
    if (hasControlCharacter(name))
        return std::nullopt;
    const fs::path published = pathFromPublishedName(name);
    fs::path path = installRoot / published;
    if (reachesBeyondFiles(published) || !namesSomethingInside(path, installRoot) ||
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

} // namespace zorva
