// The release tool's check of a content index: every entry as applying the release yields it,
// every path one a client takes, and the signature as for the manifests.
#include "findings.h"
#include "folder_names.h"
#include "release_files.h"
#include "release_index.h"

#include "extract.h"

#include <map>
#include <set>

namespace zorva {
namespace {

// The name below the root that the path goes through; empty when it goes through none.
std::string topNameOf(const std::string& path, const fs::path& root) {
    try {
        // Judging a path may throw for the very names that refusal asks about, so a throw here
        // means only that there is no top name to tell.
        return topNameBelow(root / pathFromPublishedName(path), root);
    } catch (const std::exception&) {
        return {};
    }
}

// Why a client refuses an index that names the path; nothing when it takes it. Judged by the
// rules a modpak's name is held to, the Windows ones included on every system.
std::optional<std::string> refusal(const std::string& path, const fs::path& root) {
    if (hasControlCharacter(path))
        return "has a control character";
    // judgeModPakName says no by throwing. Its message is dropped, and the reason is worked out
    // again from the top name, so that the finding tells an updater's own file from a path that
    // leaves the root.
    try {
        judgeModPakName(path, root);
    } catch (const std::exception&) {
        return isOwnDocumentName(topNameOf(path, root)) ? "names one of the updater's own files"
                                                        : "leads outside the installation root";
    }
    // Reached only by paths that passed the judgement above, so the Windows rule adds to it and
    // does not replace it.
    if (reachesBeyondFilesOnWindows(path))
        return "leads outside the installation root on Windows (a drive, another machine, a "
               "device or a stream)";
    return std::nullopt;
}

std::string contentText(const IndexedFile& file) {
    return std::to_string(file.size) + " bytes, SHA-256 " + file.sha256;
}

// Collects the findings on one index: run parses it, takenEntries drops what clients refuse, and
// compare sets the rest against the files that applying the release yields. Findings gather in one
// list, in the order the steps add them.
class IndexCheck {
public:
    IndexCheck(fs::path folder, const std::optional<PublicKey>& key)
        : dir(std::move(folder)), trustedKey(key) {}

    std::vector<ReleaseFinding> run() {
        ContentIndex stated;
        if (succeeds(findings, contentIndexName, [&] {
                stated =
                    parseContentIndex(downloadableFileIn(dir, contentIndexName, manifestSizeLimit));
            })) {
            const std::map<std::string, IndexedFile> taken = takenEntries(stated);
            compare(taken);
        }
        // The signature is checked even when the index could not be parsed, and not at all when no
        // key was given.
        if (trustedKey)
            for (ReleaseFinding& finding :
                 signedLikeTheManifests(dir, contentIndexName, *trustedKey))
                findings.push_back(std::move(finding));
        return findings;
    }

private:
    void add(const char* severity, const std::string& text,
             std::optional<std::int32_t> modPakNum = std::nullopt) {
        findings.push_back(ReleaseFinding{severity, contentIndexName, text, modPakNum});
    }

    // The entries a client would take: each path once, however it is spelt ("a/b", "a\b" and
    // "./a/b" name one file), in order, none refused.
    std::map<std::string, IndexedFile> takenEntries(const ContentIndex& stated) {
        // The folder serves only as a root to judge paths against; no entry is written into it.
        const TempFolder root;
        std::map<std::string, IndexedFile> taken;
        std::map<std::string, std::string> firstSpelling;
        const std::string* previous = nullptr;
        // Each entry gets at most one finding here, the first that fits: refused, then repeated,
        // then out of order. An entry out of order is still taken and compared; a refused or
        // repeated one is not.
        for (const IndexedFile& file : stated) {
            // Spellings are matched in comparable form, but the one first met is kept for the
            // message: after "a/b", the entry "a\b" is reported with "(a/b names the same file)".
            const auto [first, isNew] =
                firstSpelling.emplace(comparablePublishedName(file.path), file.path);
            if (const std::optional<std::string> why = refusal(file.path, root.path()))
                add("error", file.path + ": " + *why + ": clients refuse the whole index");
            else if (!isNew)
                add("error", file.path + ": listed twice; the index lists each file once" +
                                 (first->second == file.path
                                      ? std::string()
                                      : " (" + first->second + " names the same file)"));
            else {
                taken.emplace(file.path, file);
                if (previous && file.path < *previous)
                    add("error", file.path + ": listed after " + *previous +
                                     "; the index lists its files sorted by path");
            }
            // Order is judged against the entry directly before, refused and repeated ones
            // included: in a, c, b, d only b is reported. The pointer leads into `stated`, which
            // outlives the loop.
            previous = &file.path;
        }
        return taken;
    }

    // Looks both ways: first each applied file is sought in the index, then each index entry among
    // the applied files. Both maps are keyed by path exactly as spelt.
    void compare(const std::map<std::string, IndexedFile>& taken) {
        std::map<std::string, IndexedFile> applied;
        try {
            for (IndexedFile& file : contentIndexOf(dir))
                applied.emplace(file.path, std::move(file));
        } catch (const std::exception& failure) {
            // A release that cannot be applied gives nothing to compare with, so this is a warning
            // about the comparison and no entry is blamed.
            add("warning", std::string("not compared with the release, which could not be "
                                       "applied: ") +
                               failure.what());
            return;
        }
        // Counts files, not findings: an entry with both a wrong modpak number and a wrong digest
        // adds two errors but counts once.
        std::size_t differing = 0;
        for (const auto& [path, file] : applied)
            differing += compareEntry(taken, file) ? 0 : 1;
        for (const auto& [path, file] : taken) {
            if (applied.count(path) != 0)
                continue;
            add("error", path + ": in the index, but applying the release leaves no such file");
            ++differing;
        }
        // One closing hint sums up the errors above, since a stale index tends to differ in many
        // entries at once.
        if (differing > 0)
            add("warning", std::to_string(differing) +
                               (differing == 1 ? " entry differs" : " entries differ") +
                               " from the release: the index was written before a modpak or the "
                               "file list changed? Run zorva-release index again");
    }

    // Whether the index states the file as applying the release yields it.
    bool compareEntry(const std::map<std::string, IndexedFile>& taken, const IndexedFile& file) {
        const auto found = taken.find(file.path);
        if (found == taken.end()) {
            add("error", file.path + ": missing from the index; applying the release gives it",
                file.modPakNum);
            return false;
        }
        const IndexedFile& stated = found->second;
        // Writer and content are checked separately, so one entry can get both errors. Each
        // finding carries the number of the modpak that really writes the file, not the one the
        // index states.
        bool same = true;
        if (stated.modPakNum != file.modPakNum) {
            add("error",
                file.path + ": the index names modpak " + std::to_string(stated.modPakNum) +
                    ", but modpak " + std::to_string(file.modPakNum) + " writes it last",
                file.modPakNum);
            same = false;
        }
        if (stated.size != file.size || stated.sha256 != file.sha256) {
            add("error",
                file.path + ": the index states " + contentText(stated) +
                    "; applying the release gives " + contentText(file),
                file.modPakNum);
            same = false;
        }
        return same;
    }

    fs::path dir;
    // Without a key, run skips the signature check.
    std::optional<PublicKey> trustedKey;
    std::vector<ReleaseFinding> findings;
};

} // namespace

std::vector<ReleaseFinding> checkContentIndex(const fs::path& releaseDir,
                                              const std::optional<PublicKey>& trustedKey) {
    return IndexCheck(releaseDir, trustedKey).run();
}

} // namespace zorva
