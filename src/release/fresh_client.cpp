// A release applied as a client applies it: the client's own removal and extraction, and a
// record of which modpak wrote each file last.
#include "fresh_client.h"
#include "folder_names.h"
#include "release_files.h"

#include "apply.h"
#include "extract.h"

#include <algorithm>

namespace zorva {
namespace {

bool isPlainFile(const fs::directory_entry& entry) {
    return entry.is_regular_file() && !entry.is_symlink();
}

// Which modpak wrote each file last, by the file's canonical path: a file written through a
// link is the file the link leads to.
class WriterRecord {
public:
    explicit WriterRecord(const fs::path& root) : base(fs::canonical(root)) {}

    // A file a modpak writes replaces what an earlier one wrote.
    void wrote(const fs::path& file, std::int32_t modPakNum) {
        writers[fs::weakly_canonical(file)] = modPakNum;
    }
    // Every file that stands in the root now: 7-Zip archives carry no hard links, so each was
    // reported by the modpak that wrote it.
    FileWriters byPath() const {
        FileWriters byPath;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(base))
            if (isPlainFile(entry))
                byPath.emplace(slashedName(entry.path().lexically_relative(base)),
                               writers.at(entry.path()));
        return byPath;
    }

private:
    fs::path base;
    std::map<fs::path, std::int32_t> writers;
};

// As a client stores a single file: a link standing at its place is replaced, not written
// through.
fs::path storeFile(const fs::path& file, const fs::path& destination) {
    if (fs::is_symlink(destination))
        fs::remove(destination);
    fs::create_directories(destination.parent_path());
    (void)fs::copy_file(file, destination, fs::copy_options::overwrite_existing);
    return destination;
}

} // namespace

RemoteModList modPakListIn(const fs::path& folder) {
    const fs::path list = downloadableFileIn(folder, remoteModListName, manifestSizeLimit);
    return pathExists(list) ? parseModPakList(list, Origin::Fetched) : RemoteModList{};
}

FileManifest fileListIn(const fs::path& folder) {
    const fs::path list = downloadableFileIn(folder, fileManifestName, manifestSizeLimit);
    return pathExists(list) ? parseFileManifest(list, Origin::Fetched) : FileManifest{};
}

FileWriters applyAsAFreshClient(const fs::path& releaseDir, const RemoteModList& modPaks,
                                const FileManifest& fileList, const fs::path& root) {
    UpdatePlan plan{{}, modPaks, fileList};
    WriterRecord record(root);
    for (const ModPakEntry& modPak : modPaks) {
        if (containsModPak(plan.localMods, modPak))
            continue;
        removeModPakFiles(plan, root, modPak.modPakNum);
        const fs::path file = modPakFileIn(releaseDir, modPak.name);
        const fs::path destination = modPakDestination(modPak.name, root);
        if (isArchiveName(modPak.name)) {
            for (const fs::path& written : extractArchive(file, root))
                record.wrote(written, modPak.modPakNum);
        } else {
            record.wrote(storeFile(file, destination), modPak.modPakNum);
        }
        plan.localMods.push_back(modPak);
    }
    return record.byPath();
}

} // namespace zorva
