#pragma once
// Launch and run control: the command line, the lock on an installation, the checks of a
// signed release, and the whole run from the local configuration to the modpak loop.

#include "common.h"
#include "manifest.h"
#include "trust.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorva {

inline constexpr const char* usageText =
    "Usage: zorvaupdater_cpp [--root PATH] [--source-dir PATH] [--headless]\n";

// A run that checks the installation against the release instead of updating it.
enum class InstallationCheck {
    none,
    verify, // --verify: tell each missing or differing file
    repair, // --repair: verify, then put back exactly those files
};

struct Options {
    fs::path root; // --root PATH or a positional root; else the current directory
    std::optional<fs::path> sourceDir;                 // --source-dir PATH
    bool headless = false;                             // --headless
    InstallationCheck check = InstallationCheck::none; // --verify, --repair (the stronger wins)
    // --limit-rate RATE: the run's downloads together, in bytes per second
    std::optional<std::uint64_t> rateLimit;
    // The arguments as given, after the program's name: a new updater continues the run
    // with them.
    std::vector<std::string> arguments;
};

struct CommandLine {
    Options options;
    bool helpRequested = false; // --help: print the usage text and do nothing else
    // --version: print updaterIdentity() and do nothing else
    bool versionRequested = false;
};

// A rate as curl writes it, in bytes per second: a whole number of bytes, or of KiB, MiB or
// GiB with the suffix k, m or g in either case. None for a text of another form, or for a rate
// below Downloader::slowestRateLimit or of 2^63 bytes per second or more.
std::optional<std::uint64_t> rateFromText(std::string_view text);

// Reads the arguments after the program name from left to right; a rate as rateFromText
// reads it. Throws
// "--root requires a path", "--source-dir requires a path", "--limit-rate requires a rate",
// "Invalid --limit-rate: <value> (bytes per second, at least 2K, as in 500K or 2M)",
// "Unknown option: <argument>", or the "current_path()" file-system failure.
CommandLine parseCommandLine(int argc, const char* const* argv);

// ---- One updater per installation ----------------------------------------------------

struct InstallationLockHandle; // what the platform keeps open while the lock is held
struct InstallationLockRelease {
    void operator()(InstallationLockHandle* handle) const noexcept;
};
using InstallationLock = std::unique_ptr<InstallationLockHandle, InstallationLockRelease>;

// Locks the installation for this process through the lock file in its root, created when
// missing and left in place afterwards. The operating system drops the lock when the
// process ends in any way, so a crash or a kill leaves none behind. Throws
// "Another Zorva Updater is already updating this installation. Let it finish, then try
// again." while another process holds it, or "Unable to write file: <lock file>" when the
// lock file cannot be opened (a link or anything but a regular file there included).
//
// A lock handed over by the updater that started this process is taken as it stands: the
// environment variable handedOverLockVariable names the inherited descriptor (a handle on
// Windows), which counts only when it is open on this installation's lock file and holds the
// lock or can take it. The variable is cleared either way, and the descriptor is kept from
// the programs this one starts.
InstallationLock lockInstallation(const fs::path& installRoot);

inline constexpr const char* handedOverLockVariable = "ZORVA_INSTALLATION_LOCK";

// Readies the lock for the program this process starts next, which continues its run: the
// program inherits it, so the installation stays locked from one to the other without a
// moment between, and holds it while either of them runs. Where it cannot be handed over,
// the lock is released for the program to take it anew.
void handOverLock(InstallationLock& lock) noexcept;

// ---- Signed releases -------------------------------------------------------------------

// The key a release must be signed with: `builtInKey`, the public key's base64 line the
// operator built into the updater (the build option ZORVA_TRUSTED_KEY), unless it is empty,
// else the public key file "zorvakey.pub" the operator ships in the installation root, else
// none, and then nothing is checked. Throws "Invalid public key: <what is wrong>" for a key
// file that holds none.
std::optional<PublicKey> loadTrustedKey(const fs::path& installRoot, const std::string& builtInKey);

// With a trusted key, each fetched manifest must come with a signature, <name>.minisig,
// made with that key, whose trusted comment names the manifest ("file=<name>") and states
// the release's serial and, optionally, when the statement expires. A release whose serial
// is lower than one seen before is an old one replayed; the three manifests must state one
// serial; every modpak must state its size and SHA-256, so every byte applied is covered
// by the signature.
class SignedRelease {
public:
    // Reads the serial recorded in "zorvaserial.json". Throws "The record of the newest
    // release accepted is damaged: <path>. Restore it, or delete it to accept the release
    // the server publishes now." when it holds no serial.
    SignedRelease(PublicKey trustedKey, fs::path installRoot);

    // Checks the fetched manifest `name`, which lies in `folder`, fetching its signature there
    // with `fetchSignature`.
    // Throws "Unable to fetch the signature of <name>: <failure>", the failures of
    // verifySignature and parseStatement, "Release refused: the statement of <name> names
    // no file" or "... is for <other name>", "Release refused: <name> has serial <n>, lower
    // than <m> seen before" and "Release refused: the statement of <name> expired at <time>".
    void checkManifest(const std::string& name, const fs::path& folder,
                       const std::function<void(const std::string& name)>& fetchSignature);
    // Once the manifests are checked: throws "Release refused: <name> has serial <n>, <name>
    // <m>" or "Release refused: modpak <name> states no size and sha256".
    void requireWhole(const RemoteModList& modPaks) const;
    // requireWhole, then records the serial in "zorvaserial.json", so a later run never
    // accepts an older release.
    void finish(const RemoteModList& modPaks);
    // Once finished, for the run log: "Release signed with key <key id>, serial <n>, expires
    // <time>", the earliest expiry the manifests state, or "..., no expiry".
    std::string acceptedText() const;

private:
    PublicKey key;
    fs::path root;
    std::uint64_t highestSeen = 0;
    std::vector<SignedDocument> documents; // the manifests checked so far, in order
};

// Parses the command line, runs the update and returns the process exit code. Failures
// of parsing and start-up go to standard error with exit code 1.
int mainRoutine(int argc, const char* const* argv);

} // namespace zorva
