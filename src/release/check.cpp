// The release tool's check: a release folder read as a client would read it, and more.
#include "release.h"
#include "release_files.h"

#include "extract.h"
#include "manifest.h"
#include "trust.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <set>

namespace zorva {
namespace {

// A folder of the check's own under the system's temporary folder, removed with its
// content when the check ends.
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

struct UnpackedSize {
    std::uintmax_t files = 0;
    std::uintmax_t bytes = 0;
};

UnpackedSize measureTree(const fs::path& folder) {
    UnpackedSize size;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            ++size.files;
            size.bytes += entry.file_size();
        }
    }
    return size;
}

// The names an archive placed, and the targets of its links, that a Windows client would
// refuse; a check on another system unpacks them as ordinary names.
std::vector<std::string> namesRefusedOnWindows(const fs::path& folder) {
    std::vector<std::string> refused;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = narrowFromPath(entry.path().lexically_relative(folder));
        if (reachesBeyondFilesOnWindows(name)) {
            refused.push_back(name);
            continue;
        }
        if (!entry.is_symlink())
            continue;
        const std::string target = narrowFromPath(fs::read_symlink(entry));
        if (reachesBeyondFilesOnWindows(target))
            refused.emplace_back(name).append(" -> ").append(target);
    }
    return refused;
}

// The scratch root means nothing to the operator: an entry is named as the archive places it.
std::string withoutRoot(std::string text, const fs::path& root) {
    const std::string prefix = narrowFromPath(root / "");
    for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at))
        text.erase(at, prefix.size());
    return text;
}

const char* const windowsRefusal =
    "a Windows client refuses this name: Windows reads it as a drive, another machine, a "
    "device or a stream, not a file inside the installation root";

std::string ratioText(double ratio) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.1f", ratio);
    return text;
}

bool isArchive(const std::string& name) {
    return name.size() >= 3 && name.compare(name.size() - 3, 3, ".7z") == 0;
}

std::int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Unpacking several hundred times the archive's size is what decompression bombs do.
constexpr double bombRatio = 100.0;

const char* const manifestNames[] = {remoteConfigName, fileManifestName, remoteModListName};

class ReleaseCheck {
public:
    ReleaseCheck(fs::path folder, const std::optional<PublicKey>& key)
        : dir(std::move(folder)), trustedKey(key) {}

    std::vector<Finding> run() {
        readManifests();
        for (const ModPakEntry& modPak : modPaks)
            checkModPak(modPak);
        checkNumbers();
        for (const FileEntry& entry : fileEntries)
            checkFileListName(entry.name);
        if (trustedKey)
            checkSignatures();
        return findings;
    }

private:
    void add(const char* severity, const std::string& subject, const std::string& text) {
        findings.push_back(Finding{severity, subject, text});
    }

    // Records the failure of `action` as an error about `subject`; whether it succeeded.
    template <typename Action>
    bool succeeds(const std::string& subject, Action action) {
        try {
            action();
            return true;
        } catch (const std::exception& failure) {
            add("error", subject, failure.what());
            return false;
        }
    }

    // A manifest that a client would not download is not read either.
    fs::path manifest(const char* name) const {
        return downloadableFileIn(dir, name, manifestSizeLimit);
    }

    void readManifests() {
        (void)succeeds(remoteConfigName, [&] {
            (void)parseConfigDocument(manifest(remoteConfigName), Origin::Fetched);
        });
        (void)succeeds(fileManifestName, [&] {
            fileEntries = parseFileManifest(manifest(fileManifestName), Origin::Fetched);
        });
        (void)succeeds(remoteModListName, [&] {
            modPaks = parseModPakList(manifest(remoteModListName), Origin::Fetched);
        });
    }

    void checkModPak(const ModPakEntry& modPak) {
        const std::string& name = modPak.name;
        if (!succeeds(name, [&] { judgeModPakName(name, scratch.path()); }))
            return;
        if (reachesBeyondFilesOnWindows(name))
            add("error", name, windowsRefusal);
        fs::path file;
        if (!succeeds(name, [&] { file = plainFileIn(dir, name); }))
            return;
        if (!pathExists(file)) {
            add("error", name, "published file missing: " + narrowFromPath(file));
            return;
        }
        checkStatedContent(modPak, file);
        if (isArchive(name))
            checkArchive(name, file);
    }

    void checkStatedContent(const ModPakEntry& modPak, const fs::path& file) {
        if (!modPak.size && !modPak.sha256)
            return;
        FileContent content;
        if (!succeeds(modPak.name, [&] { content = measureFile(file); }))
            return;
        if (modPak.size && *modPak.size != content.size)
            add("error", modPak.name,
                "stated size " + std::to_string(*modPak.size) + " bytes, the file has " +
                    std::to_string(content.size));
        if (modPak.sha256 && *modPak.sha256 != content.sha256)
            add("error", modPak.name,
                "stated SHA-256 " + *modPak.sha256 + ", the file has " + content.sha256);
    }

    // Unpacked for real, by the updater's own extraction into a scratch root: every entry is
    // decoded to its end with its checksum verified, and judged as a client would judge it.
    void checkArchive(const std::string& name, const fs::path& file) {
        const TempFolder unpacked;
        try {
            extractArchive(file, unpacked.path());
        } catch (const Failure& failure) {
            add("error", name, withoutRoot(failure.what(), unpacked.path()));
            return;
        }
        for (const std::string& entry : namesRefusedOnWindows(unpacked.path()))
            add("error", name, std::string(windowsRefusal) + ": " + entry);
        const UnpackedSize size = measureTree(unpacked.path());
        const auto packed = static_cast<double>(fs::file_size(file));
        const double ratio = packed > 0 ? static_cast<double>(size.bytes) / packed : 0.0;
        add("info", name,
            std::to_string(size.files) + " files, " + std::to_string(size.bytes) +
                " bytes unpacked, ratio " + ratioText(ratio));
        if (ratio > bombRatio)
            add("warning", name,
                "unpacks to " + ratioText(ratio) + " times its size: a likely decompression bomb");
    }

    void checkNumbers() {
        std::set<std::pair<std::int32_t, std::string>> seen;
        std::optional<std::int32_t> previous;
        for (const ModPakEntry& modPak : modPaks) {
            if (!seen.insert({modPak.modPakNum, modPak.name}).second)
                add("warning", modPak.name,
                    "listed twice as modpak " + std::to_string(modPak.modPakNum) +
                        "; clients apply it once");
            else if (previous && modPak.modPakNum <= *previous)
                add("warning", modPak.name,
                    "number " + std::to_string(modPak.modPakNum) + " after " +
                        std::to_string(*previous) + "; clients apply modpaks in list order");
            previous = modPak.modPakNum;
        }
    }

    void checkFileListName(const std::string& name) {
        if (!succeeds(name, [&] { judgeFileListName(name, scratch.path()); }))
            return;
        if (reachesBeyondFilesOnWindows(name))
            add("warning", name,
                "a Windows client ignores this name: Windows reads it as a drive, "
                "another machine, a device or a stream");
        bool inside = false;
        (void)succeeds(name, [&] {
            const fs::path path = scratch.path() / pathFromPublishedName(name);
            inside = !path.filename().empty() && landsInside(path, scratch.path());
        });
        if (!inside)
            add("warning", name, "names nothing inside the installation root; clients ignore it");
    }

    void checkSignatures();

    void report(const std::vector<Breach>& breaches) {
        for (const Breach& breach : breaches)
            add("error", breach.subject, breach.finding);
    }

    std::vector<std::string> modPaksWithoutContent() const {
        std::vector<std::string> names;
        for (const ModPakEntry& modPak : modPaks) {
            if (!modPak.size || !modPak.sha256)
                names.push_back(modPak.name);
        }
        return names;
    }

    fs::path dir;
    std::optional<PublicKey> trustedKey;
    TempFolder scratch;
    FileManifest fileEntries;
    RemoteModList modPaks;
    std::vector<Finding> findings;
};

void ReleaseCheck::checkSignatures() {
    const std::int64_t now = secondsNow();
    std::vector<SignedDocument> documents;
    for (const char* name : manifestNames) {
        Statement statement;
        const bool valid = succeeds(name, [&] {
            const fs::path signature =
                downloadableFileIn(dir, std::string(name) + signatureSuffix, signatureSizeLimit);
            if (!pathExists(signature))
                throw Failure("signature missing: " + narrowFromPath(signature));
            statement = parseStatement(name, verifySignature(*trustedKey, name,
                                                             readWholeFile(manifest(name)),
                                                             readWholeFile(signature)));
        });
        if (!valid)
            continue;
        documents.push_back({name, statement});
        // The tool keeps no record of releases published before.
        report(statementBreaches(documents.back(), now, std::nullopt));
    }
    report(releaseBreaches(documents, modPaksWithoutContent()));
}

} // namespace

std::vector<Finding> checkRelease(const fs::path& releaseDir,
                                  const std::optional<PublicKey>& trustedKey) {
    std::vector<Finding> findings = ReleaseCheck(releaseDir, trustedKey).run();
    for (Finding& finding : checkUpdaterDocument(releaseDir, trustedKey))
        findings.push_back(std::move(finding));
    return findings;
}

} // namespace zorva
