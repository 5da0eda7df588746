#pragma once
// Unpacking a modpak inside the installation root, and the rules every published name and
// archive entry is held to: where it lands, and what it may never touch. Nothing an archive or
// a published name holds is ever written outside the root, through a link, or over one of
// the updater's own files: such an entry or name is refused, damagedRelease, before anything
// is written for it.

#include "common.h"
#include "manifest.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace zorva {

// ---- Archive extraction -------------------------------------------------------------

// What an extraction tells and asks as it goes: how far it has read through the archive
// file (of its size), and how many bytes another writer still means to put on the same
// disk, which the disk guard counts as taken.
struct ExtractionWatch {
    std::function<void(std::uint64_t read, std::uint64_t total)> progress = nullptr;
    std::function<std::uint64_t()> bytesPromised = nullptr;
};

// Unpacks the 7-Zip archive into `destination` (created with its parents). Every entry,
// link target included, is checked before it is written; an entry that would land outside
// the destination stops the extraction with
// "Blocked archive entry outside destination: <target>". Entries written before a
// failure stay. Other failures: the "create_directories" / "weakly_canonical" file-system
// failures and "Unable to initialize libarchive"; "Unable to open archive: <path> (<text>)",
// "Unable to read archive entry: <text>" and "Unable to read archive data", damagedRelease;
// "Unable to write archive entry: <text>" and "Unable to write archive data", diskFull,
// fileInUse or other as the system's error says, or, for an entry another program holds,
// refuseFileInUse's failure. Files whose size the
// archive states are written only while the disk keeps its reserve (requireDiskSpace; small
// files are asked for a megabyte at a time; a file that replaces another needs only its
// growth): "Not enough disk space for unpacking <archive file name>: ...". Returns the plain
// files it wrote; where the platform can, each file of a megabyte or more is already on its
// way to the disk.
std::vector<fs::path> extractArchive(const fs::path& archive, const fs::path& destination,
                                     const ExtractionWatch& watch = {});

// Unpacks, as extractArchive does and under the same rules, only the plain files whose names
// are among `names` into `destination`; every other entry is read through, never written. A name
// matches an entry's when both land on the same place below a folder: '\' and '/' separate, "." and
// ".." are resolved. Returns where each name's file was written, by the name as given; a
// name the archive holds no plain file for is left out. Throws as extractArchive.
std::map<std::string, fs::path> extractNamedFiles(const fs::path& archive,
                                                  const fs::path& destination,
                                                  const std::set<std::string>& names,
                                                  const ExtractionWatch& watch = {});

// ---- Unpacking while the archive arrives -------------------------------------------------

// What the download of an archive tells, and does, for an unpacking that runs while the
// archive arrives. The download writes the archive's bytes in order, from the first one on;
// the unpacking reads only bytes that have arrived, and has bytes far ahead of them fetched
// apart. Called on the unpacking thread.
class ArchiveArrival {
public:
    virtual ~ArchiveArrival() = default;
    // How many bytes from the archive's start have arrived. Throws the download's failure once
    // it has stopped short of the end (it failed, or was cancelled).
    virtual std::uint64_t arrivedBytes() = 0;
    // Returns once the arrived bytes are no longer `known` (more came, or the download started
    // over), or once `bound` has passed, with how many have arrived. Throws as arrivedBytes.
    virtual std::uint64_t waitBeyond(std::uint64_t known, std::chrono::milliseconds bound) = 0;
    // Copies `size` arrived bytes from `offset` into `into`; returns how many it copied, fewer
    // only where the arrived bytes end.
    virtual std::size_t readArrived(std::uint64_t offset, char* into, std::size_t size) = 0;
    // The `size` bytes of the archive from `offset`, fetched apart from the download (by a
    // range request of their own). Throws the fetch's failure.
    virtual std::string fetchRange(std::uint64_t offset, std::size_t size) = 0;
};

// An archive arriving in a part file, which the downloading thread tells about as it goes;
// bytes far ahead are fetched by `fetcher`. The part file stays at its place until the
// unpacking ends.
class PartFileArrival final : public ArchiveArrival {
public:
    using RangeFetcher = std::function<std::string(std::uint64_t offset, std::size_t size)>;
    PartFileArrival(fs::path partFile, RangeFetcher fetcher);

    // The download's side. The archive's first `bytes` are in the part file now, handed to the
    // system (not held in a stream's buffer); fewer than before when the download started over.
    void arrivedUpTo(std::uint64_t bytes);
    // The download stopped short of the end: arrivedBytes and every wait, now and later, throw
    // `why`, so the unpacking ends at its next block.
    void stop(const Failure& why);

    std::uint64_t arrivedBytes() override;
    std::uint64_t waitBeyond(std::uint64_t known, std::chrono::milliseconds bound) override;
    // Throws "Unable to open file: <part file>", "Unable to read file: <part file>".
    std::size_t readArrived(std::uint64_t offset, char* into, std::size_t size) override;
    std::string fetchRange(std::uint64_t offset, std::size_t size) override;

private:
    fs::path part;
    RangeFetcher fetcher;
    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t arrived = 0;
    std::optional<Failure> stopped;
};

// Where an unpacking takes a block from once the bytes before it are read.
struct ArrivalLimits {
    // A block that begins at most this far past the arrived bytes is waited for; one farther
    // ahead (the end header, a BCJ2 side stream) is fetched apart: 4 MiB come in 0.2 s at
    // 20 MB/s, less than a range request often costs over the internet.
    std::uint64_t waitedAhead = std::uint64_t{4} << 20;
    // The most blocks one range request asks for.
    std::size_t blocksPerFetch = 4;
    // Nothing arriving for this long fails the unpacking. Above the 8 min 15 s within which the
    // downloader's tries of a transfer that keeps failing end, which it tells itself.
    std::chrono::milliseconds stallLimit = std::chrono::minutes(10);
};

// An archive that a download is bringing, with the digest of each of its blocks.
struct ArrivingArchive {
    fs::path archive;  // where the whole archive will stand; names it in messages
    std::string label; // names it in the failure of a block of other bytes: "Modpak maps.7z"
    BlockList blocks;  // its stated size and the digest of each of its blocks
    ArchiveArrival& arrival;
    ArrivalLimits limits = {};
    // Told of each range of the archive handed to the archive reader.
    std::function<void(std::uint64_t offset, std::size_t size)> handedOut = nullptr;
};

// Unpacks the archive as it arrives, as extractArchive unpacks a whole file: the same entries
// held to the same checks, the same disk guard, failures and returned list, with the stated
// size as the archive's. The archive reader is handed only the bytes of blocks whose SHA-256
// matched the list; a block of other bytes, arrived or fetched, fails the unpacking before any
// of it is handed out: "<label> block <k> of <n> has SHA-256 <received>, not its published
// <sha256>". A list that is not whole (isWholeBlockList) is refused before anything is read:
// "Invalid block list of <archive file name>". Also throws what the arrival throws, and, when
// nothing arrives for the stall limit, "Download of <archive file name> stalled: nothing
// arrived for <n> s". Entries written before a failure stay.
std::vector<fs::path> extractArrivingArchive(const ArrivingArchive& archive,
                                             const fs::path& destination,
                                             const ExtractionWatch& watch = {});

// Forces the files a modpak wrote, and the directory entries that name them, from the
// system's cache to the disk of the installation root. Returns the system's error, empty on
// success. Where one call flushes the root's whole file system the list is not needed.
std::error_code flushToDisk(const fs::path& installRoot, const std::vector<fs::path>& writtenFiles);

// ---- Where a path lands -----------------------------------------------------------------

// Whether `target` lands inside `root`: the weakly canonical form of its parent
// directory (of `root` when it has none) is that of `root` or lies below it.
// Throws the "weakly_canonical" file-system failure when a form cannot be computed.
bool landsInside(const fs::path& target, const fs::path& root);

// The name, directly below `root`, of the directory or file through which `target` lands,
// its parent resolved as landsInside does: "a" for root/a/b. Empty when it does not land
// below `root`. Throws as landsInside.
std::string topNameBelow(const fs::path& target, const fs::path& root);

// ---- Published names ---------------------------------------------------------------------
// A modpak may replace zorvaconfig.json (that is how clients move to a new address), but none
// of the files the updater keeps for itself; the file list removes none of them, and not
// zorvaconfig.json either (removing it loses the server's address).

// The judgements of a pending name on its text alone, quick enough for a file list of
// 100,000 entries, made before anything changes so that a hostile release is refused whole.
// `root` is the installation root in its lexically normal form. Throw, damagedRelease,
// "Blocked modpak with a control character in its name: <name>",
// "Blocked modpak that would replace one of the updater's own files: <name>",
// "Blocked file list entry with a control character in its name: <name>",
// "Blocked file list entry that would remove one of the updater's own files: <name>".
void judgeModPakNameText(const std::string& name, const fs::path& root);
void judgeFileListNameText(const std::string& name, const fs::path& root);

// Where a modpak's file goes, judged on the disk as it is now (an earlier modpak may have
// made a link on the way). Throws as judgeModPakNameText, "Blocked modpak outside installation
// root: <name>", or the conversion and "weakly_canonical" failures.
fs::path modPakDestination(const std::string& name, const fs::path& installRoot);

// Where a file the content index names lies, judged as a modpak's name is; nothing for
// zorvaconfig.json, which the updater rewrites itself, however the name reaches it (through a
// link back to the root too). Throws as modPakDestination, with "content index entry" in place
// of "modpak".
std::optional<fs::path> indexedFileDestination(const std::string& name,
                                               const fs::path& installRoot);

// Whether a modpak of that name is an archive, which a client unpacks: its name ends in ".7z"
// exactly. A client stores a modpak of any other name as it is, a single file.
bool isArchiveName(const std::string& name);

// The published name's form for telling whether two names are one: '/' between names, "." and
// ".." taken as the name reads. A list names each place once in this form: two entries of the
// same form are one file listed twice.
std::string comparablePublishedName(const std::string& name);

// Judges the names of an index one after the other as indexedFileDestination does, each
// directory on their way resolved once for all of them: an index lists thousands of files in
// a few folders. The disk must not change between the judgements. Another list of the files a
// release writes is judged the same, its refusals naming its entries as `entryName` ("delta list
// entry").
class IndexedFileJudge {
public:
    explicit IndexedFileJudge(fs::path installRoot, std::string entryName = "content index entry");
    // Throws as indexedFileDestination, and "Blocked <entryName> listed twice: <name>" for a
    // name of the same comparablePublishedName as one judged before.
    std::optional<fs::path> destinationOf(const std::string& name);

private:
    struct JudgedDirectory {
        bool inside = false; // it lies in the root, or is the root
        bool isRoot = false; // it is the root itself, once resolved
        std::string topName; // below the root: the name through which it lies there
    };
    const JudgedDirectory& judged(const fs::path& directory);

    fs::path root;
    std::string what;
    std::unordered_map<fs::path::string_type, JudgedDirectory> directories;
    std::set<std::string> judgedNames; // comparable forms
};

// What a file-list entry removes, judged on the disk as it is now; nothing when it may not
// remove anything. Throws the conversion and "weakly_canonical" failures.
std::optional<fs::path> removablePlace(const std::string& name, const fs::path& installRoot);

// The judgements the run makes of a published name before it changes anything, one name at
// a time, for a tool that checks a release: each throws the failure the run would raise.
void judgeModPakName(const std::string& name, const fs::path& installRoot);
void judgeFileListName(const std::string& name, const fs::path& installRoot);

// Whether Windows would read the published name (`\` and `/` separating) as something other
// than a file or directory below the root it is joined to: another drive, another machine,
// the device namespace, a device, a stream inside a file, or a name that becomes "..". A
// Windows client refuses such names as it refuses a climb out of the root; a tool on any
// system can ask. Only ASCII characters carry meaning here.
bool reachesBeyondFilesOnWindows(std::string_view name);

} // namespace zorva
