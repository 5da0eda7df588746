// The release tool's check: a release folder read as a client would read it, and more.
#include "commands.h"
#include "findings.h"
#include "previous_release.h"
#include "release_files.h"
#include "release_index.h"
#include "statements.h"

#include "extract.h"
#include "folder_names.h"
#include "manifest.h"
#include "trust.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace zorva {
namespace {

struct UnpackedSize {
    std::uintmax_t files = 0;
    std::uintmax_t bytes = 0;
};

// Links are left out because is_regular_file follows them: a link to a file would count its
// target's bytes again. The iterator does not descend into linked directories either, so the
// totals cover what stands in the folder itself.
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
            // One refusal per entry is enough, so a link whose own name is refused does not have
            // its target looked at.
            refused.push_back(name);
            continue;
        }
        if (!entry.is_symlink())
            continue;
        // Reads the target as the link states it, without following it, so a link that leads
        // nowhere is judged too.
        const std::string target = narrowFromPath(fs::read_symlink(entry));
        if (reachesBeyondFilesOnWindows(target))
            refused.emplace_back(name).append(" -> ").append(target);
    }
    return refused;
}

// Ends without punctuation because checkArchive appends ": " and the entry's name to it, while
// checkModPak uses it as it stands.
const char* const windowsRefusal =
    "a Windows client refuses this name: Windows reads it as a drive, another machine, a "
    "device or a stream, not a file inside the installation root";

// One decimal place: 1000 bytes unpacked from 400 give "2.5". snprintf cuts a longer text to the
// buffer and still terminates it.
std::string ratioText(double ratio) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.1f", ratio);
    return text;
}

// Whether anything stands at the name in the folder, a link that leads nowhere included.
bool standsIn(const fs::path& folder, const char* name) {
    // The error is dropped on purpose: a name whose status cannot be read has a type other than
    // not_found, so it counts as standing and its check goes ahead.
    std::error_code unknown;
    return fs::symlink_status(folder / name, unknown).type() != fs::file_type::not_found;
}

// Unpacking several hundred times the archive's size is what decompression bombs do.
constexpr double bombRatio = 100.0;

// A statement that runs out this soon leaves too little time to publish the next release.
constexpr std::int64_t expiryWarningSeconds = std::int64_t{7} * 86400;

// One object makes one check. The manifests are read into modPaks and fileEntries, the later steps
// walk those lists, and problems go through add or succeeds into findings rather than ending the
// run. The object keeps a reference to the CheckInputs it is given, so these must outlive it.
class ReleaseCheck {
public:
    ReleaseCheck(fs::path folder, const CheckInputs& given)
        : dir(std::move(folder)), inputs(given), trustedKey(given.trustedKey) {}

    // The order matters. readManifests fills the lists the other steps walk; checkModPak fills
    // `suggested`, which checkUnnamedFiles reads; numberModPakFindings comes after the comparison
    // with the previous release so that those findings get numbers too.
    CheckReport run() {
        readManifests();
        for (const ModPakEntry& modPak : modPaks) {
            // Set before the check so that whatever it records carries this entry's number; it is
            // reset after the loop, or later findings would carry the last modpak's.
            about = modPak.modPakNum;
            checkModPak(modPak);
        }
        about.reset();
        checkNumbers();
        for (const FileEntry& entry : fileEntries)
            checkFileListName(entry.name);
        if (trustedKey)
            checkSignatures();
        checkUnnamedFiles();
        if (inputs.previousDir)
            compareWithPrevious();
        numberModPakFindings();
        summary.modPaks = modPaks.size();
        return CheckReport{findings, summary};
    }

private:
    // `about` is copied in as it is now. Outside the modpak loops it is empty, and
    // numberModPakFindings may fill the number in afterwards.
    void add(const char* severity, const std::string& subject, const std::string& text) {
        findings.push_back(ReleaseFinding{severity, subject, text, about});
    }

    // What a release fetched from an address did not serve, as its download failed.
    std::optional<std::string> notServed(const std::string& name) const {
        // Nothing found means only that no failed download was noted under this name; whether the
        // file is there is for the caller to test.
        const auto found = inputs.notServed.find(name);
        if (found == inputs.notServed.end())
            return std::nullopt;
        return "not served: " + found->second;
    }

    // Records the failure of `action` as an error about `subject`, and the modpak being
    // checked; whether it succeeded.
    template <typename Action>
    bool succeeds(const std::string& subject, Action action) {
        // The qualification is needed: inside the class the plain name finds this two-argument
        // member, which hides the free function.
        return zorva::succeeds(findings, subject, action, about);
    }

    // A manifest that a client would not download is not read either.
    fs::path manifest(const char* name) const {
        return downloadableFileIn(dir, name, manifestSizeLimit);
    }

    // A manifest noted as not served is reported once and not parsed, so one cause does not give
    // two errors. The configuration is parsed just to see whether that fails; its values are not
    // kept.
    void readManifests() {
        for (const char* name : publishedManifestNames)
            if (const std::optional<std::string> failure = notServed(name))
                add("error", name, *failure);
        if (!notServed(remoteConfigName))
            (void)succeeds(remoteConfigName, [&] {
                (void)parseConfigDocument(manifest(remoteConfigName), Origin::Fetched);
            });
        if (!notServed(fileManifestName))
            (void)succeeds(fileManifestName, [&] {
                // The assignment happens after the parse has succeeded, so a manifest that fails
                // leaves the list empty and the later loops have nothing to walk.
                fileEntries = parseFileManifest(manifest(fileManifestName), Origin::Fetched);
            });
        if (!notServed(remoteModListName))
            (void)succeeds(remoteModListName, [&] {
                modPaks = parseModPakList(manifest(remoteModListName), Origin::Fetched);
            });
    }

    // Goes from the name to the file to its content, and stops where the next step would have
    // nothing to work on: a refused name, a path that cannot be resolved, an absent file. A name
    // that only Windows refuses is reported and the rest still checked.
    void checkModPak(const ModPakEntry& modPak) {
        const std::string& name = modPak.name;
        if (!succeeds(name, [&] { judgeModPakName(name, scratch.path()); }))
            return;
        if (reachesBeyondFilesOnWindows(name))
            add("error", name, windowsRefusal);
        fs::path file;
        if (!succeeds(name, [&] { file = plainFileIn(dir, name); }))
            return;
        if (const std::optional<std::string> stored = storedRatherThanUnpacked(name))
            add("warning", name, *stored);
        if (!pathExists(file)) {
            add("error", name, missingText(name, file));
            return;
        }
        std::error_code unknown;
        summary.bytes += fs::file_size(file, unknown);
        checkStatedContent(modPak, file);
        if (isArchiveName(name))
            checkArchive(name, file);
    }

    // The reason a download failed comes first, as it explains the absence better than a similar
    // name would.
    std::string missingText(const std::string& name, const fs::path& file) {
        if (std::optional<std::string> failure = notServed(name))
            return *failure;
        std::string text = "published file missing: " + messagePath(file);
        if (const std::optional<std::string> close =
                closeName(comparablePublishedName(name), unnamed())) {
            text += " (the folder holds " + *close + "; a slip in the name?)";
            // Remembered so that checkUnnamedFiles does not warn about the same file a second time
            // as one that no manifest names.
            suggested.insert(*close);
        }
        return text;
    }

    // The names a client reads from the folder: the manifests, their signatures, the modpaks.
    std::set<std::string> namedFiles() const {
        std::set<std::string> named;
        for (const char* name : publishedManifestNames) {
            named.insert(name);
            named.insert(std::string(name) + signatureSuffix);
        }
        named.insert(contentIndexName);
        named.insert(std::string(contentIndexName) + signatureSuffix);
        for (const std::string& name : updaterDocumentFiles(dir))
            named.insert(comparablePublishedName(name));
        // Modpak names go in by their comparable form, so two spellings of one file make one entry
        // in the set.
        for (const ModPakEntry& modPak : modPaks)
            named.insert(comparablePublishedName(modPak.name));
        return named;
    }

    // Lists the folder afresh on each call, for missingText and for checkUnnamedFiles. When
    // listing fails the result is empty, so there is neither a hint nor a warning.
    std::vector<std::string> unnamed() const {
        std::vector<std::string> names;
        try {
            names = filesNotNamed(dir, namedFiles());
        } catch (const std::exception&) {
            // a folder that cannot be listed leaves the names unknown; the reads tell why
        }
        return names;
    }

    // Must run after the last checkModPak: until then `suggested` may lack a file already offered
    // as the likely meaning of an absent one.
    void checkUnnamedFiles() {
        for (const std::string& name : unnamed())
            if (suggested.count(name) == 0)
                add("warning", name,
                    "no manifest names this file: clients never fetch it (a file forgotten in "
                    "the list, or left over?)");
    }

    void compareWithPrevious() {
        (void)succeeds("previous release", [&] {
            // The comparison is complete before the first finding is moved over, so if it throws,
            // the report gains one error about "previous release" and no partial results.
            for (ReleaseFinding& finding : comparedWithPrevious(*inputs.previousDir, dir, modPaks))
                findings.push_back(std::move(finding));
        });
    }

    // A finding about a name listed once carries that entry's number too.
    void numberModPakFindings() {
        for (ReleaseFinding& finding : findings) {
            if (finding.modPakNum)
                continue;
            // Compares exact spelling, not the comparable form: a finding about another spelling
            // of the name keeps no number.
            const auto listed = [&](const ModPakEntry& modPak) {
                return modPak.name == finding.subject;
            };
            // A name listed twice could mean either entry, so its finding stays without a number
            // rather than getting a wrong one.
            if (std::count_if(modPaks.begin(), modPaks.end(), listed) == 1)
                finding.modPakNum = std::find_if(modPaks.begin(), modPaks.end(), listed)->modPakNum;
        }
    }

    void checkStatedContent(const ModPakEntry& modPak, const fs::path& file) {
        // With nothing stated there is nothing to compare, and the file is not read for it.
        if (!modPak.size && !modPak.sha256)
            return;
        FileContent content;
        if (!succeeds(modPak.name, [&] { content = measureFile(file); }))
            return;
        // Size and digest are judged separately: an entry may state just one of them, and a file
        // that differs in both gives two errors.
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
        // A new folder for each archive, so that the names and sizes found afterwards belong to
        // this archive alone.
        const TempFolder unpacked;
        try {
            // The scratch root means nothing to the operator: an entry is named as the archive
            // places it.
            const PathsShownAs asPlaced(unpacked.path(), "");
            // An archive that fails part-way is reported with that failure and not measured: the
            // sizes of a partial tree would mislead.
            extractArchive(file, unpacked.path());
        } catch (const Failure& failure) {
            add("error", name, failure.what());
            return;
        }
        for (const std::string& entry : namesRefusedOnWindows(unpacked.path()))
            add("error", name, std::string(windowsRefusal) + ": " + entry);
        const UnpackedSize size = measureTree(unpacked.path());
        const auto packed = static_cast<double>(fs::file_size(file));
        // An empty file would divide by zero, so its ratio is 0. Otherwise 5000000 bytes from an
        // archive of 40000 give 125.0, which is over bombRatio and adds a warning; exactly 100
        // does not.
        const double ratio = packed > 0 ? static_cast<double>(size.bytes) / packed : 0.0;
        add("info", name,
            std::to_string(size.files) + " files, " + std::to_string(size.bytes) +
                " bytes unpacked, ratio " + ratioText(ratio));
        if (ratio > bombRatio)
            add("warning", name,
                "unpacks to " + ratioText(ratio) + " times its size: a likely decompression bomb");
    }

    // One file under two spellings ("a/b.7z", "a\b.7z", "./a/b.7z") counts as listed twice.
    void checkNumbers() {
        // Keyed by number and comparable name, holding the spelling seen first. The same name
        // under another number is therefore no repeat.
        std::map<std::pair<std::int32_t, std::string>, std::string> seen;
        std::optional<std::int32_t> previous;
        for (const ModPakEntry& modPak : modPaks) {
            // Needed here although numberModPakFindings runs later: that step skips names listed
            // twice, which are the ones this loop reports.
            about = modPak.modPakNum;
            // emplace leaves an existing entry alone, so for a repeat `first` points at the
            // earlier spelling, which the warning quotes. A repeat is not also reported as out of
            // order.
            const auto [first, isNew] = seen.emplace(
                std::pair(modPak.modPakNum, comparablePublishedName(modPak.name)), modPak.name);
            if (!isNew)
                add("warning", modPak.name,
                    "listed twice as modpak " + std::to_string(modPak.modPakNum) +
                        (first->second == modPak.name
                             ? "; clients apply it once"
                             : ", as " + first->second +
                                   " before: one file under two spellings, which clients fetch "
                                   "and apply twice"));
            else if (previous && modPak.modPakNum <= *previous)
                add("warning", modPak.name,
                    "number " + std::to_string(modPak.modPakNum) + " after " +
                        std::to_string(*previous) + "; clients apply modpaks in list order");
            // Holds the number just before, not the highest so far: for 1, 3, 2, 3 with different
            // names only the 2 is warned about. Equal neighbours, such as 4 and 4 under different
            // names, are warned about too.
            previous = modPak.modPakNum;
        }
        about.reset();
    }

    void checkFileListName(const std::string& name) {
        if (!succeeds(name, [&] { judgeFileListName(name, scratch.path()); }))
            return;
        if (reachesBeyondFilesOnWindows(name))
            add("warning", name,
                "a Windows client ignores this name: Windows reads it as a drive, "
                "another machine, a device or a stream");
        // Stays false when resolving the path throws, so such a name gets the error and the
        // warning below.
        bool inside = false;
        (void)succeeds(name, [&] {
            const fs::path path = scratch.path() / pathFromPublishedName(name);
            // A path that ends in a separator has an empty filename and so names no entry of its
            // own.
            inside = !path.filename().empty() && landsInside(path, scratch.path());
        });
        if (!inside)
            add("warning", name, "names nothing inside the installation root; clients ignore it");
    }

    void checkSignatures();
    void checkExpiry(const std::vector<SignedDocument>& documents, std::int64_t now);

    void report(const std::vector<Breach>& breaches) {
        for (const Breach& breach : breaches)
            add("error", breach.subject, breach.finding);
    }

    fs::path dir;
    // A reference, not a copy: the caller's inputs must last until run returns.
    const CheckInputs& inputs;
    std::optional<PublicKey> trustedKey;
    std::optional<std::int32_t> about; // the number of the modpak being checked
    std::set<std::string> suggested;   // files named as a likely meaning of a missing one
    ReleaseSummary summary;
    TempFolder scratch;
    FileManifest fileEntries;
    RemoteModList modPaks;
    std::vector<ReleaseFinding> findings;
};

// The release runs out with its earliest statement: one warning, for that document.
void ReleaseCheck::checkExpiry(const std::vector<SignedDocument>& documents, std::int64_t now) {
    // Points into `documents`, or is null when there is no expiry to speak of; the summary then
    // states none.
    const SignedDocument* earliest = earliestExpiring(documents);
    if (!earliest)
        return;
    const std::int64_t expires = *earliest->statement.expires;
    summary.expires = expires;
    // A statement already past its time gets no warning here. The limit is 7 × 86400 = 604800
    // seconds: with 604799 left it warns, with 604800 it does not.
    if (expires > now && expires - now < expiryWarningSeconds)
        add("warning", earliest->name,
            "the signed statement expires at " + rfc3339Text(expires) +
                ", within a week: clients refuse the release from then on");
}

// Requires trustedKey, which run tests before calling. Documents whose signature step fails are
// reported and left out; the expiry, the serial and the release-wide rules are then judged on
// those that remain.
void ReleaseCheck::checkSignatures() {
    // Taken once, so that all the documents are judged against the same moment.
    const std::int64_t now = secondsNow();
    std::vector<SignedDocument> documents;
    for (const char* name : publishedManifestNames) {
        SignedDocument document;
        const bool valid = succeeds(name, [&] {
            const fs::path signature =
                downloadableFileIn(dir, std::string(name) + signatureSuffix, signatureSizeLimit);
            // Asked before looking for the file: a signature that was not served is also absent,
            // and the download's reason says more than "missing".
            if (const std::optional<std::string> failure =
                    notServed(std::string(name) + signatureSuffix))
                throw Failure("signature " + *failure);
            if (!pathExists(signature))
                throw Failure("signature missing: " + messagePath(signature));
            document = signedDocument(*trustedKey, name, readWholeFile(manifest(name)),
                                      readWholeFile(signature));
        });
        if (!valid)
            continue;
        // Added before its statement is judged: a document with breaches still counts for the
        // expiry, the serial and the release-wide rules.
        documents.push_back(document);
        // The tool keeps no record of releases published before.
        report(statementBreaches(documents.back(), now, std::nullopt));
    }
    checkExpiry(documents, now);
    summary.keyId = keyIdText(trustedKey->keyId);
    // The serial is that of the first document to pass, in the order of publishedManifestNames.
    if (!documents.empty())
        summary.serial = documents.front().statement.serial;
    // An entry needs both size and digest to count as stating its content, so one with just a size
    // is among the names passed here.
    report(releaseBreaches(documents, modPaksWithoutContent(modPaks)));
}

} // namespace

// The short form: no previous release to compare with, no failed downloads to explain, and the
// summary is dropped.
std::vector<ReleaseFinding> checkRelease(const fs::path& releaseDir,
                                         const std::optional<PublicKey>& trustedKey) {
    return checkReleaseFully(releaseDir, CheckInputs{trustedKey, std::nullopt, {}}).findings;
}

CheckReport checkReleaseFully(const fs::path& releaseDir, const CheckInputs& inputs) {
    CheckReport report = ReleaseCheck(releaseDir, inputs).run();
    // These findings join after run has numbered its own, so they keep whatever number they come
    // with.
    for (ReleaseFinding& finding : checkUpdaterDocument(releaseDir, inputs.trustedKey))
        report.findings.push_back(std::move(finding));
    // The index is optional, so its absence is no finding. A link there that leads nowhere counts
    // as present and is checked.
    if (standsIn(releaseDir, contentIndexName))
        for (ReleaseFinding& finding : checkContentIndex(releaseDir, inputs.trustedKey))
            report.findings.push_back(std::move(finding));
    return report;
}

} // namespace zorva
