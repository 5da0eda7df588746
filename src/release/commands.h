#pragma once
// Inside release: the tool's commands, each a function the command line calls, and what each
// is given and gives back.

#include "common.h"
#include "manifest.h"
#include "trust.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorva {

// The modpak list's text with every entry stating the size and SHA-256 that `contentOf`
// gives for its name: a stated value is replaced where it stands, a missing one is added at
// the end of its entry, and every other byte keeps its place. Throws what `contentOf` and
// the field readers throw.
std::string withStatedContent(const std::string& listText,
                              const std::function<FileContent(const std::string& name)>& contentOf);

// Writes the size and SHA-256 of every modpak file into the folder's zorvamodremote1.json,
// atomically. Only plain files inside the folder are read: the list, or a modpak file, that
// is a link, a pipe, a device or a directory, or that lies under a link, is refused before it
// is opened, and so is a list larger than clients download. Throws "Blocked modpak outside the
// release folder: <name>", the failures of measureFile, "Not a plain file inside the release
// folder: ..." and "Larger than the limit of ...", and those of reading and writing the list;
// the list is unchanged then. Then does the same for the updater programs on offer
// (hashUpdaterDocument).
void hashRelease(const fs::path& releaseDir);

// One thing the check found: an "error" makes the release unsound, a "warning" is worth a
// look, and "info" tells what an archive holds.
struct ReleaseFinding {
    std::string severity;
    std::string subject; // the manifest, modpak or file-list name it is about
    std::string text;
    std::optional<std::int32_t> modPakNum{}; // the entry's number, when it is about a modpak
};

// What a check was given beyond the folder.
struct CheckInputs {
    std::optional<PublicKey> trustedKey;          // --key
    std::optional<fs::path> previousDir;          // --previous, fetched first from an address
    std::map<std::string, std::string> notServed; // a release fetched from an address: the
                                                  // files it did not serve, with the failure
};

// The release in one line: what a client downloads, and what its signatures state.
struct ReleaseSummary {
    std::size_t modPaks = 0;
    std::uint64_t bytes = 0; // of the modpak files
    std::optional<std::uint64_t> serial;
    std::optional<std::int64_t> expires; // the earliest statement's expiry
    std::optional<std::string> keyId;
};

struct CheckReport {
    std::vector<ReleaseFinding> findings;
    ReleaseSummary summary;
};

// Reads the release folder as a client would and checks more: every manifest is no larger
// than clients download, and parses whole; only plain files inside the folder are read, and
// a manifest, modpak file or signature that is anything else is an error that names it;
// every modpak and file-list name is judged as the updater judges it; every modpak file
// exists and matches a stated size and SHA-256; every archive is unpacked by the updater's
// own extraction into a scratch folder, so each entry is decoded to its end with its
// checksum verified and refused where a client would refuse it; its unpacked size and
// compression ratio are told, and a likely decompression bomb flagged; repeated and
// decreasing modpak numbers are flagged. With a trusted key, every manifest must carry a
// valid, unexpired signature, all with one serial, and every modpak must state its content.
std::vector<ReleaseFinding> checkRelease(const fs::path& releaseDir,
                                         const std::optional<PublicKey>& trustedKey);

// As checkRelease, and more: an archive-like modpak name that clients store rather than
// unpack; a file of the folder that no manifest names; a missing modpak file whose name is
// close to a file that is there; a statement that expires within a week; with a previous
// release, what comparedWithPrevious finds; with a zorvacontent.json in the folder, what its
// check finds (checkContentIndex). Findings about a modpak carry its number.
CheckReport checkReleaseFully(const fs::path& releaseDir, const CheckInputs& inputs);

// ---- Building and signing ----------------------------------------------------------------

struct BuildOptions {
    std::vector<std::string> newModPaks; // the new modpak files, in the order they apply
    std::optional<fs::path> previousDir; // --previous; the folder's own list otherwise
    bool writeRemovals = false;          // --write-removals
};

// One file-list entry that would bring a client of the previous release to the new one.
struct Removal {
    std::int32_t modPakNum = 0;
    std::string name;
    bool isDirectory = false;
};

struct BuiltRelease {
    RemoteModList modPaks;
    std::vector<std::string> copied; // previous modpaks whose file was copied in from --previous
    std::vector<Removal> removals;   // proposed; written with writeRemovals
    std::optional<std::int32_t> removalsNumber; // the first new modpak's, which carries them
};

// Writes the folder's zorvamodremote1.json: the previous release's modpaks keep their numbers
// and names, unless named again as new; each new modpak takes the next number; every entry
// states its size and SHA-256. A previous modpak whose file the folder lacks is never dropped:
// its file is copied in from the previous folder, and refused when that lacks it too. New names
// are judged as clients judge them (the Windows rules included), and a name given twice,
// however it is spelt, is refused. A folder without zorvafile.json or zorvaconfigremote.json
// gets the previous release's, or an empty file list and a configuration asking for this
// updater's version. With a previous folder, the removals are what the previous release's
// final state holds and the new one's does not, both unpacked with the updater's own
// extraction; they go under the first new modpak's number. Throws "No previous release at
// <path>: ...", "Missing modpak file of the previous release: <path> ...", "Missing modpak
// file: <path>", the judgements' "Blocked modpak ...", "Modpak named twice: <name> ...", "No
// modpak number left for <name>: ...", "No new modpak to carry the removals: ..." when
// removals are to be written and no modpak is new, and the failures of reading, unpacking and
// writing; the list is written only when none of the refusals applies.
BuiltRelease buildRelease(const fs::path& releaseDir, const BuildOptions& options);

// Writes the folder's zorvacontent.json: every regular file a fresh client has once each
// modpak of the release is applied, in order, with the file list's removals, by the updater's
// own extraction in a scratch folder, sorted by path ('/' between names), each with the modpak
// that writes it last, its size and SHA-256. A modpak whose name does not end in ".7z" is a
// file at its name. Links are not files: what a link leads to is listed at its own path.
// zorvaconfig.json, which the updater rewrites on every run, is left out. Returns the index
// written. Throws "Missing modpak file: <path>", and the failures of reading the lists,
// judging a name, unpacking and writing.
ContentIndex indexRelease(const fs::path& releaseDir);

struct SignOptions {
    fs::path secretKeyFile;
    std::optional<std::uint64_t> serial; // --serial; one above the previous release's otherwise
    std::optional<fs::path> previousDir; // --previous; besides the folder's own signatures
    std::optional<std::int64_t> expires; // --expires
};

// The signatures signRelease wrote: the serial their statements state, the key's id, and the
// documents they sign, in the order signed.
struct ReleaseSignatures {
    std::uint64_t serial = 0;
    std::string keyId;
    std::vector<std::string> documents;
};

// Signs the three manifests, zorvacontent.json when the folder holds it, and every other
// document the folder holds a signature of, each
// statement "serial=<n> [expires=<time>] file=<name>", and writes each <name>.minisig.
// `askPassword` is called once when the key is protected by a password. Serials stay within
// the 18 digits clients read. Throws the key's failures, "Serial <n> is not above the previous
// release's <m>: ...", "No serial left above the previous release's <m>: ...", "Serial <n> is
// longer than the 18 digits clients read", "Nothing to sign at <path>", and those of reading
// and writing; no signature is written then.
ReleaseSignatures signRelease(const fs::path& releaseDir, const SignOptions& options,
                              const std::function<std::string()>& askPassword);

// With the document of updater programs on offer, "zorvaupdater.json", in the folder: writes
// each program's size and SHA-256 into it, as hashRelease does for modpaks. Throws "Blocked
// updater program outside the release folder: <name>" for a name that is not a plain file
// name, and what hashRelease throws for its files.
void hashUpdaterDocument(const fs::path& releaseDir);

// The errors of "zorvaupdater.json", none when the folder has no such document: a document
// the updater would refuse; a program missing, or of another size or SHA-256 than stated, or
// whose header is not that of a program of its platform (an ELF program of x86-64 for
// "linux-x86_64", a PE32+ program of x86-64 for "windows-x86_64"); with a trusted key, a
// signature missing, invalid or expired, or a serial other than zorvaconfigremote.json's.
std::vector<ReleaseFinding> checkUpdaterDocument(const fs::path& releaseDir,
                                                 const std::optional<PublicKey>& trustedKey);

// The files of the folder that "zorvaupdater.json" makes clients fetch: the document, its
// signature and the programs it offers; none without the document. A document that cannot
// be read names only itself and its signature: checkUpdaterDocument tells why.
std::vector<std::string> updaterDocumentFiles(const fs::path& releaseDir);

} // namespace zorva
