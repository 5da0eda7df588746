#pragma once
// The operator's release tool: commands that prepare a release folder (the three
// manifests and the modpak files, as they will be published) before it is published.

#include "common.h"
#include "trust.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorva {

struct FileContent {
    std::uint64_t size = 0;
    std::string sha256; // lower-case hexadecimal
};

// The size and SHA-256 of a file. Anything but a regular file (a pipe, a device, a directory)
// is refused without being waited on. Throws "Unable to open file: <path>".
FileContent measureFile(const fs::path& file);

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
struct Finding {
    std::string severity;
    std::string subject; // the manifest, modpak or file-list name it is about
    std::string text;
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
std::vector<Finding> checkRelease(const fs::path& releaseDir,
                                  const std::optional<PublicKey>& trustedKey);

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
std::vector<Finding> checkUpdaterDocument(const fs::path& releaseDir,
                                          const std::optional<PublicKey>& trustedKey);

// The command line: "hash DIR" or "check DIR [--key FILE] [--json]". Returns the exit code;
// failures go to standard error.
int releaseToolMain(int argc, const char* const* argv);

} // namespace zorva
