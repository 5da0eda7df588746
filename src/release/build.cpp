// The release tool's build command: the modpak list written from the folder's files, numbers
// kept for what clients already applied, and the file-list removals that bring a client of
// the previous release to the same files as a fresh one.
#include "folder_names.h"
#include "fresh_client.h"
#include "release.h"
#include "release_files.h"

#include <algorithm>

namespace zorva {
namespace {

bool namedAmong(const std::string& name, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& other) {
        return comparableName(other) == comparableName(name);
    });
}

std::string modPakListText(const RemoteModList& modPaks) {
    std::string text = "[";
    for (const ModPakEntry& modPak : modPaks) {
        if (text.size() > 1)
            text += ",\n ";
        text += "{\"modPakNum\":" + std::to_string(modPak.modPakNum) + ",\"name\":\"" +
                escapeJsonString(modPak.name) + "\",\"size\":" + std::to_string(*modPak.size) +
                ",\"sha256\":\"" + *modPak.sha256 + "\"}";
    }
    return text + "]\n";
}

std::string fileListText(const FileManifest& entries) {
    std::string text = "[";
    for (const FileEntry& entry : entries) {
        if (text.size() > 1)
            text += ",\n ";
        text += "{\"modPakNum\":" + std::to_string(entry.modPakNum) + ",\"name\":\"" +
                escapeJsonString(entry.name) +
                "\",\"isDirectory\":" + (entry.isDirectory ? "true" : "false") + "}";
    }
    return text + "]\n";
}

// A manifest the folder lacks: the previous release's, or what a first release starts with.
void provide(const fs::path& releaseDir, const std::optional<fs::path>& previousDir,
             const char* name, const std::string& firstText) {
    const fs::path file = downloadableFileIn(releaseDir, name, manifestSizeLimit);
    if (pathExists(file))
        return;
    if (previousDir) {
        const fs::path previous = downloadableFileIn(*previousDir, name, manifestSizeLimit);
        if (pathExists(previous)) {
            writeWholeFile(file, readWholeFile(previous));
            return;
        }
    }
    writeWholeFile(file, firstText);
}

// What `before` holds and `after` does not: a directory gone whole is one entry.
std::vector<Removal> goneFrom(const fs::path& before, const fs::path& after) {
    std::vector<Removal> gone;
    for (auto entry = fs::recursive_directory_iterator(before);
         entry != fs::recursive_directory_iterator(); ++entry) {
        const fs::path relative = entry->path().lexically_relative(before);
        std::error_code unknown;
        if (fs::symlink_status(after / relative, unknown).type() != fs::file_type::not_found)
            continue;
        const bool directory = entry->is_directory() && !entry->is_symlink();
        gone.push_back(Removal{0, comparableName(narrowFromPath(relative)), directory});
        if (directory)
            entry.disable_recursion_pending();
    }
    std::sort(gone.begin(), gone.end(),
              [](const Removal& a, const Removal& b) { return a.name < b.name; });
    return gone;
}

std::vector<Removal> removalsFor(const fs::path& previousDir, const fs::path& releaseDir,
                                 const RemoteModList& modPaks) {
    const TempFolder before;
    const TempFolder after;
    (void)applyAsAFreshClient(previousDir, modPakListIn(previousDir), fileListIn(previousDir),
                              before.path());
    (void)applyAsAFreshClient(releaseDir, modPaks, fileListIn(releaseDir), after.path());
    return goneFrom(before.path(), after.path());
}

void writeRemovals(const fs::path& releaseDir, const std::vector<Removal>& removals) {
    FileManifest entries = fileListIn(releaseDir);
    for (const Removal& removal : removals)
        entries.push_back(FileEntry{removal.modPakNum, removal.name, removal.isDirectory});
    writeWholeFile(releaseDir / fileManifestName, fileListText(entries));
}

// The previous release's modpaks whose files the folder still holds keep their numbers, the
// new ones follow; each entry then states its file's size and digest.
void listModPaks(const fs::path& releaseDir, const BuildOptions& options, BuiltRelease& built) {
    const RemoteModList previous =
        modPakListIn(options.previousDir ? *options.previousDir : releaseDir);
    std::int32_t next = 1;
    for (const ModPakEntry& modPak : previous) {
        next = std::max(next, modPak.modPakNum + 1);
        if (namedAmong(modPak.name, options.newModPaks))
            continue; // named again as new: it takes a new number
        if (pathExists(plainFileIn(releaseDir, modPak.name)))
            built.modPaks.push_back(ModPakEntry{modPak.modPakNum, modPak.name});
        else
            built.dropped.push_back(modPak.name);
    }
    for (const std::string& name : options.newModPaks)
        built.modPaks.push_back(ModPakEntry{next++, name});
    for (ModPakEntry& modPak : built.modPaks) {
        const FileContent content = measureFile(modPakFileIn(releaseDir, modPak.name));
        modPak.size = content.size;
        modPak.sha256 = content.sha256;
    }
}

} // namespace

BuiltRelease buildRelease(const fs::path& releaseDir, const BuildOptions& options) {
    BuiltRelease built;
    listModPaks(releaseDir, options, built);
    const std::size_t firstNew = built.modPaks.size() - options.newModPaks.size();
    provide(releaseDir, options.previousDir, fileManifestName, "[]\n");
    provide(releaseDir, options.previousDir, remoteConfigName,
            "{\"os\":\"\",\"url\":\"\",\"zorvaVersion\":" +
                std::to_string(static_cast<int>(updaterVersion)) + "}\n");
    writeWholeFile(releaseDir / remoteModListName, modPakListText(built.modPaks));
    if (!options.previousDir)
        return built;
    built.removals = removalsFor(*options.previousDir, releaseDir, built.modPaks);
    // Only a modpak new to clients of the previous release makes them remove anything.
    if (firstNew < built.modPaks.size())
        built.removalsNumber = built.modPaks[firstNew].modPakNum;
    for (Removal& removal : built.removals)
        removal.modPakNum = built.removalsNumber.value_or(0);
    if (options.writeRemovals && !built.removals.empty()) {
        if (!built.removalsNumber)
            throw Failure("No new modpak to carry the removals: clients of the previous release "
                          "apply nothing, so they would remove nothing");
        writeRemovals(releaseDir, built.removals);
    }
    return built;
}

} // namespace zorva
