#pragma once
// Shared by the tests: scratch directories, whole-file helpers and running the program.

#include "common.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace zorva::test {

// A fresh directory under the system's temporary directory, removed with its content
// when the owner goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return root; }
    fs::path operator/(const std::string& name) const { return root / name; }

private:
    fs::path root;
};

std::string readFile(const fs::path& path);
// Writes the bytes, creating missing parent directories.
void writeFile(const fs::path& path, const std::string& bytes);

struct ProgramResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

#ifdef _WIN32
// Under Wine, the fixtures' tools are programs of the Linux host. The host's path of a
// Windows path:
std::string hostPath(const fs::path& path);
// Starts a host program (arguments[0] is its path) through Wine; when `wait`, returns its
// exit status once it has ended.
int runOnHost(std::vector<std::string> arguments, bool wait);
#else
// Starts `program` with `arguments` in `workingDirectory`: standard input from /dev/null,
// standard output and error into the two files, `environment` added to the caller's.
pid_t startProgram(const fs::path& program, const std::vector<std::string>& arguments,
                   const fs::path& workingDirectory, const fs::path& outFile,
                   const fs::path& errFile, const Environment& environment = {});
#endif

// Runs `program` with `arguments` in `workingDirectory`, with no standard input, and
// waits for it (killing it after `timeoutSeconds`). On Windows, a program that is not an
// .exe runs on the host, with arguments that are absolute Windows paths made host paths.
ProgramResult runProgram(const fs::path& program, const std::vector<std::string>& arguments,
                         const fs::path& workingDirectory = fs::current_path(),
                         int timeoutSeconds = 120);

// Runs `program` as an ordinary user, as runProgram does: when the tests run as root,
// through setpriv as the user nobody, after handing `ownedTree` to that user (unless it is
// empty); otherwise, and on Windows, as the caller, who is one already.
ProgramResult runAsOrdinaryUser(const fs::path& program, const std::vector<std::string>& arguments,
                                const fs::path& workingDirectory, const fs::path& ownedTree);

// The two users of an installation shared on one system: the ordinary user above, who runs
// the program, and another local user.
enum class LocalUser { ordinary, another };

// Hands the path, and everything in it, to the user, links themselves and never what they
// lead to; false where the tests cannot change owners (they do not run as root, or run on
// Windows), and nothing is changed then.
bool handTo(LocalUser user, const fs::path& path);

// How an installation root is shared among the local users.
enum class RootSharing {
    none,          // the ordinary user's alone
    writableByAll, // the ordinary user's, and every local user may write in it
    // as a system's temporary folder is: the administrator's, every local user may make
    // entries in it, and only an entry's owner may remove or rename it (mode 1777)
    temporaryFolder,
};

// Hands the installation to the ordinary user and shares its root so. False, changing
// nothing, where the tests cannot change owners (as handTo).
bool shareInstallation(const fs::path& root, RootSharing sharing);

// The owner of the path itself is that user.
bool isOwnedBy(LocalUser user, const fs::path& path);

// Makes a symbolic link at `link` to the absolute `target` as the host system makes one: under
// Wine, a link of the Linux host, which a Windows program there cannot make.
void makeHostSymbolicLink(const fs::path& target, const fs::path& link);
// Removes a tree that may hold such links, never following one: the C++ library under Wine
// follows them, cannot remove them, and can loop on one whose target it removed.
void removeHostTree(const fs::path& root);

// Makes a named pipe at the path; false where the system has none in its file system.
bool makePipe(const fs::path& path);

// The SHA-256 of a file, in lower-case hexadecimal, as the system's own tool computes it:
// a digest the updater's code had no part in.
std::string sha256Of(const fs::path& file);

// The SHA-256 of the bytes, by the same tool.
std::string sha256OfBytes(const std::string& bytes);

// `size` bytes that differ from one position to the next, the same on every call, so that a
// piece in the wrong place shows.
std::string patterned(std::size_t size);

// Waits, checking every 20 ms, until `ready` holds; false when it never did within `limit`.
bool waitUntil(const std::function<bool()>& ready,
               std::chrono::seconds limit = std::chrono::seconds(30));

// The updater as built.
inline fs::path updaterProgram() { return ZORVA_PROGRAM; }

// The Failure that `action` throws, or one of kind `other` worded "(no failure)".
Failure caughtFailure(const std::function<void()>& action);
// The message of the Failure that `action` throws, or "(no failure)".
std::string failureText(const std::function<void()>& action);

// Whether `text` has the form of `shape`, in which each '#' stands for one digit and every
// other character for itself.
bool hasShape(const std::string& text, const std::string& shape);

// Splits text into lines at line feeds (a final line feed ends the last line).
std::vector<std::string> linesOf(const std::string& text);

} // namespace zorva::test
