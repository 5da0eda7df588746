#pragma once
// The updater replacing itself: the document that offers updater programs, the choice of
// the one for this build, and its download, check, health check and swap into the place of
// the running program, which then hands the run over to it. The running program is replaced
// only by a program that matched its stated size and SHA-256 as it was written and answered
// --version as an updater; whatever fails leaves the installed program as it was.

#include "common.h"
#include "fetch.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorva {

// The platform this program was built for, as the document names it: "linux-x86_64",
// "windows-x86_64".
extern const char* const buildPlatform;

// One program on offer: an object of the document's list, read with the keys beside each
// field.
struct UpdaterProgram {
    std::string platform;   // "platform"
    double version = 0.0;   // "zorvaVersion", as in zorvaconfigremote.json
    std::string name;       // "name": the file's name, appended to the base url
    std::uint64_t size = 0; // "size": bytes
    std::string sha256;     // "sha256": 64 hexadecimal digits, in lower case
};

// Whether a published program's name names one plain file the same way on every platform:
// not empty, without control characters or separators, no device or stream of Windows, not
// ending in a dot or a space, and none of the updater's own files.
bool isPlainProgramName(const std::string& name);

// Reads every object of the fetched document, each by its own keys (a key inside a nested
// value is not the entry's). Throws "Damaged document, cut short: <path>",
// "Unable to open file: <path>", and "Invalid updater entry <n> of zorvaupdater.json: <what>"
// for an entry without one of the five fields, with a size that is not a plain whole number,
// a digest of another form, a version with more than one decimal, or a name that is not a
// plain program name.
std::vector<UpdaterProgram> parseUpdaterDocument(const fs::path& path);

// The first program for `platform` whose version has the integer part of `requiredVersion`.
std::optional<UpdaterProgram> chooseUpdater(const std::vector<UpdaterProgram>& programs,
                                            const std::string& platform, double requiredVersion);

// A program fetched over plain HTTP from a release no key vouches for could be anyone's.
// Throws, for an "http://" base url without a source directory, "Refused to install the new
// Zorva Updater: it would come over plain HTTP, unsigned, so anyone on the way could change
// it. The server's operator can serve it over HTTPS or sign the release."
void refuseUnprotectedUpdater(const std::string& baseUrl, const std::optional<fs::path>& sourceDir);

// The question the player answers before the updater replaces itself.
std::string replacementQuestion(const UpdaterProgram& program);

// Where the downloaded program waits for its checks: the updater's own folder in the
// installation root, made or kept as makeOwnFolder does. Throws "Unable to create file:
// <folder>" when no such folder can be had there (another user's folder that cannot be
// removed, say).
fs::path updaterDownloadPath(const UpdaterProgram& program, const fs::path& installRoot);

// The stated size and SHA-256 that the download is checked against as its bytes arrive.
FetchRules updaterFetchRules(const UpdaterProgram& program);

// Puts `downloaded` in the place of `installed`, the running program: a copy beside it
// with its permissions, written fresh from the downloaded file read once and checked again,
// as it is written, against the program's stated size and SHA-256, which must answer
// --version with "zorvaupdater-cpp/<version>" and exit 0 within 10 seconds, then the swap.
// Its answer goes to "<downloaded>.version", made fresh and removed however the check ends.
// When anything fails, the installed program is left as it was, and the downloaded one and
// the copy are removed. Throws
// "The new Zorva Updater <name> failed its check: <how>. This one stays in place." and
// "Unable to replace the Zorva Updater in <folder>: <system text>. Nothing was changed;
// the new version, <name>, can be installed there by hand."
void replaceUpdater(const fs::path& installed, const fs::path& downloaded,
                    const UpdaterProgram& program);

// ---- The platform's processes --------------------------------------------------------

// The path of the running program's file: its place, even once another file was put there
// while it runs. Throws "Unable to find the running program: <why>".
fs::path runningProgramPath();

// Runs `program` with `arguments` on the caller's standard streams and returns its exit code
// once it ends. Throws "Unable to start <program>: <system text>".
int runToEnd(const fs::path& program, const std::vector<std::string>& arguments);

// Removes a program that an earlier replacement renamed aside, once nothing runs it any more;
// a failure is harmless, the next run tries again. Only Windows puts one aside: elsewhere a
// file of that name is someone else's, and nothing is removed.
void removeAsideProgram(const fs::path& installed) noexcept;

} // namespace zorva
