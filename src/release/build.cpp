// The release tool's build command: the modpak list written from the folder's files, numbers
// kept for what clients already applied, and the file-list removals that bring a client of
// the previous release to the same files as a fresh one.
#include "commands.h"
#include "folder_names.h"
#include "fresh_client.h"
#include "release_files.h"

#include "extract.h"

#include <algorithm>
#include <limits>

namespace zorva {
namespace {

bool namedAmong(const std::string& name, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& other) {
        return comparablePublishedName(other) == comparablePublishedName(name);
    });
}

std::string modPakListText(const RemoteModList& modPaks) {
    std::string text = "[";
    for (const ModPakEntry& modPak : modPaks) {
        // The opening bracket is one character, so a longer text means an entry was already
        // written and needs the separator; an empty list comes out as "[]".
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
    // A file already in the folder wins over the previous release's copy, so edits made there
    // before the build survive.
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
        gone.push_back(Removal{0, comparablePublishedName(narrowFromPath(relative)), directory});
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
    // Entries already in the list keep their place ahead of the new ones, and the whole document
    // is written afresh from the parsed entries.
    FileManifest entries = fileListIn(releaseDir);
    for (const Removal& removal : removals)
        entries.push_back(FileEntry{removal.modPakNum, removal.name, removal.isDirectory});
    writeWholeFile(releaseDir / fileManifestName, fileListText(entries));
}

// Modpak numbers are read by clients as 32-bit signed integers.
constexpr std::int64_t highestModPakNumber = std::numeric_limits<std::int32_t>::max();

// The new modpaks' names, held to the rules clients hold them to before anything is written
// (a name every client, or a Windows client, refuses would stop every update at that modpak),
// each given once however it is spelt, and each file there.
void judgeNewNames(const fs::path& releaseDir, const std::vector<std::string>& names,
                   const fs::path& scratchRoot) {
    std::vector<std::string> judged;
    for (const std::string& name : names) {
        judgeModPakName(name, scratchRoot);
        if (reachesBeyondFilesOnWindows(name))
            throw Failure("Blocked modpak that a Windows client refuses: " + printableName(name) +
                          " (Windows reads it as a drive, another machine, a device or a stream)");
        if (namedAmong(name, judged))
            throw Failure("Modpak named twice: " + printableName(name) +
                          " (however it is spelt, it is one file)");
        (void)modPakFileIn(releaseDir, name);
        judged.push_back(name);
    }
}

// Where the file of a modpak the previous release offers comes from when the folder lacks it:
// the previous release's folder. A release keeps offering every modpak of the one before, so
// a file found in neither folder is refused, never dropped.
fs::path previousFileOf(const std::string& name, const fs::path& releaseDir,
                        const BuildOptions& options) {
    const fs::path missing = releaseDir / pathFromPublishedName(name);
    std::string where;
    if (options.previousDir) {
        fs::path file = plainFileIn(*options.previousDir, name);
        if (pathExists(file))
            return file;
        where = " (nor at " + narrowFromPath(file) + ")";
    }
    throw Failure("Missing modpak file of the previous release: " + narrowFromPath(missing) +
                  where +
                  ": put it in the folder; a release keeps offering every modpak of the "
                  "one before, or clients lose its files");
}

// The previous release's modpaks keep their numbers, unless named again as new; each new
// modpak takes the next number. The files to copy in from the previous release are noted,
// not copied yet, so that a refusal leaves the folder as it was.
void numberModPaks(const fs::path& releaseDir, const BuildOptions& options, BuiltRelease& built,
                   std::vector<std::pair<fs::path, fs::path>>& copies) {
    const TempFolder scratchRoot;
    judgeNewNames(releaseDir, options.newModPaks, scratchRoot.path());
    std::int64_t next = 1;
    for (const ModPakEntry& modPak : modPakListIn(options.previousDir.value_or(releaseDir))) {
        next = std::max(next, std::int64_t{modPak.modPakNum} + 1);
        if (namedAmong(modPak.name, options.newModPaks))
            continue; // named again as new: it takes a new number
        if (!pathExists(plainFileIn(releaseDir, modPak.name))) {
            judgeModPakName(modPak.name, scratchRoot.path());
            copies.emplace_back(previousFileOf(modPak.name, releaseDir, options),
                                releaseDir / pathFromPublishedName(modPak.name));
            built.copied.push_back(modPak.name);
        }
        built.modPaks.push_back(ModPakEntry{modPak.modPakNum, modPak.name});
    }
    for (const std::string& name : options.newModPaks) {
        if (next > highestModPakNumber)
            throw Failure("No modpak number left for " + printableName(name) +
                          ": the previous release's numbers reach " +
                          std::to_string(highestModPakNumber) + ", the highest that clients read");
        built.modPaks.push_back(ModPakEntry{static_cast<std::int32_t>(next++), name});
    }
}

// The modpak list, with every file the folder lacks copied in from the previous release, each
// entry stating its file's size and digest.
void listModPaks(const fs::path& releaseDir, const BuildOptions& options, BuiltRelease& built) {
    std::vector<std::pair<fs::path, fs::path>> copies;
    numberModPaks(releaseDir, options, built, copies);
    for (const auto& [from, to] : copies) {
        fs::create_directories(to.parent_path());
        (void)fs::copy_file(from, to);
    }
    for (ModPakEntry& modPak : built.modPaks) {
        const FileContent content = measureFile(modPakFileIn(releaseDir, modPak.name));
        modPak.size = content.size;
        modPak.sha256 = content.sha256;
    }
}

// A --previous that holds no modpak list is no release: built against it, every modpak would
// start again at number 1 and clients would fetch them all anew.
void requirePreviousRelease(const std::optional<fs::path>& previousDir) {
    if (previousDir &&
        !pathExists(downloadableFileIn(*previousDir, remoteModListName, manifestSizeLimit)))
        throw Failure("No previous release at " + narrowFromPath(*previousDir) + ": it holds no " +
                      remoteModListName);
}

} // namespace

BuiltRelease buildRelease(const fs::path& releaseDir, const BuildOptions& options) {
    requirePreviousRelease(options.previousDir);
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
