// A release applied as a client applies it: the client's own modpak loop, fetching from the
// release folder, and a record of which modpak wrote each file last.
#include "fresh_client.h"
#include "folder_names.h"
#include "release_files.h"

#include "apply.h"
#include "files.h"

#include <variant>

namespace zorva {
namespace {

bool isPlainFile(const fs::directory_entry& entry) {
    return entry.is_regular_file() && !entry.is_symlink();
}

// What the loop tells, kept: which modpak wrote each file last, by the file's canonical path (a
// file written through a link is the file the link leads to), and the first failure.
class WriterRecord : public RunReports {
public:
    explicit WriterRecord(const fs::path& root) : base(fs::canonical(root)) {}

    // A file a modpak writes replaces what an earlier one wrote.
    void reportWritten(std::int32_t modPakNum, const std::vector<fs::path>& files) override {
        try {
            for (const fs::path& file : files)
                writers[fs::weakly_canonical(file)] = modPakNum;
        } catch (const std::exception& failure) {
            keep(asFailure(failure));
        }
    }
    void reportFailure(const Failure& failure) override { keep(failure); }
    void reportProgress(const ProgressStep&) override {}
    void reportSuccess(const std::string&) override {}

    void throwIfFailed() const {
        if (failed)
            throw Failure(*failed);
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
    void keep(const Failure& failure) {
        if (!failed)
            failed.emplace(failure);
    }

    fs::path base;
    std::map<fs::path, std::int32_t> writers;
    std::optional<Failure> failed;
};

// The release folder's modpak files, each found before the loop runs, on this thread: a file
// the folder lacks is then named in its failure as this thread names paths, whichever of the
// loop's threads asks for it.
class ModPakFiles {
public:
    ModPakFiles(const fs::path& releaseDir, const RemoteModList& modPaks) {
        for (const ModPakEntry& modPak : modPaks) {
            try {
                files.emplace(modPak.name, modPakFileIn(releaseDir, modPak.name));
            } catch (const std::exception& failure) {
                files.emplace(modPak.name, asFailure(failure));
            }
        }
    }

    // As a client's download puts a file in place: a link standing at the destination is
    // replaced, not written through.
    void copy(const std::string& name, const fs::path& destination) const {
        const std::variant<fs::path, Failure>& file = files.at(name);
        if (const Failure* failure = std::get_if<Failure>(&file))
            throw Failure(*failure);
        if (fs::is_symlink(destination))
            fs::remove(destination);
        fs::create_directories(destination.parent_path());
        (void)fs::copy_file(std::get<fs::path>(file), destination,
                            fs::copy_options::overwrite_existing);
    }

private:
    std::map<std::string, std::variant<fs::path, Failure>> files;
};

} // namespace

RemoteModList modPakListIn(const fs::path& folder) {
    const fs::path list = downloadableFileIn(folder, remoteModListName, manifestSizeLimit);
    return pathExists(list) ? parseModPakList(list, Origin::Fetched) : RemoteModList{};
}

FileManifest fileListIn(const fs::path& folder) {
    const fs::path list = downloadableFileIn(folder, fileManifestName, manifestSizeLimit);
    return pathExists(list) ? parseFileManifest(list, Origin::Fetched) : FileManifest{};
}

// With no base address, the address the loop asks for is the modpak's published name.
FileWriters applyAsAFreshClient(const fs::path& releaseDir, const RemoteModList& modPaks,
                                const FileManifest& fileList, const fs::path& root) {
    const ModPakFiles files(releaseDir, modPaks);
    const UpdateTarget target{root, "",
                              [&files](const std::string& name, const fs::path& destination,
                                       const FetchRules&) { files.copy(name, destination); }};
    UpdatePlan plan{{}, modPaks, fileList};
    WriterRecord record(root);
    {
        // The scratch root means nothing to the operator: what the loop says of a file there,
        // as of the archive it could not open, names it as the installation holds it.
        const PathsShownAs asInstalled(root, "");
        applyModPaks(plan, target, record);
    }
    record.throwIfFailed();
    // The client's record of what it applied is its own, not a file of the release.
    removeQuietly(root / localModStateName);
    return record.byPath();
}

} // namespace zorva
