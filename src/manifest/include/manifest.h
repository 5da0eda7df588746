#pragma once
// The small JSON documents the updater reads and writes: a field reader that pulls
// single values out of flat JSON text, the manifest documents built on it, the content index
// and the block list, and the names of the files the updater keeps in an installation root.
// A fetched document is read whole or refused whole; the documents it writes replace the old
// ones in one step. Every failure is a Failure with the message given beside the operation,
// of kind other unless another is named.

#include "common.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorva {

// ---- Field reader -------------------------------------------------------------------
// A reader finds the leftmost `"key"` (at any depth) followed by optional whitespace,
// a colon, optional whitespace and a value of the reader's form; occurrences whose
// value has another form are passed over, and so is a `"key"` whose first quote is escaped,
// the end of another name or string. Nothing after the value is examined.

// Value between double quotes; `\\ \" \n \r \t` are decoded, other escapes kept as written.
// Throws "Missing string field: <key>".
std::string readStringField(const std::string& text, const std::string& key);
// Optional minus, digits, optional fraction; no exponent. "." is the decimal point
// whatever the locale. Throws "Missing numeric field: <key>" or "stod argument out of range".
double readNumberField(const std::string& text, const std::string& key);
// Whether `"key"` stands in the text followed by optional whitespace and a colon, whatever
// the value's form.
bool hasField(const std::string& text, const std::string& key);
// A plain whole number: decimal digits without a sign, up to 2^64 - 1, which whitespace, a
// comma, a closing brace or bracket, or the end of the text follows (`1.5`, `1e9` and `12abc`
// are of another form). Throws "Missing unsigned field: <key>" or
// "Unsigned field out of range: <key>".
std::uint64_t readUnsignedField(const std::string& text, const std::string& key);

// Where something lies in a text: its first byte and its length.
struct TextSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// Where the value that readUnsignedField, or readStringField, would read lies in the text
// (a string's span leaves out its quotes); nothing when it would fail.
std::optional<TextSpan> findUnsignedField(const std::string& text, const std::string& key);
std::optional<TextSpan> findStringField(const std::string& text, const std::string& key);

// The spans of the top-level objects, braces included, in document order. Braces inside
// strings do not count; an object that never closes is left out. Never throws.
std::vector<TextSpan> findTopLevelObjects(const std::string& text);

// Escapes backslash, double quote, line feed, carriage return and tab; every other byte
// is copied unchanged.
std::string escapeJsonString(const std::string& value);

// The object's text with every object and array nested in it blanked out, offsets kept, so
// that the readers see only the object's own keys.
std::string withoutNestedValues(const std::string& objectText);

// Every byte of the file, read as readFileInPieces (files.h) reads it: anything but a regular
// file (a directory, a pipe, a device) is refused without being waited on. Throws "Unable to
// open file: <path>".
std::string readWholeFile(const fs::path& path);
// Replaces the file's content with exactly `text`, atomically: a temporary file in the
// same directory (the name + ".tmp") is written, flushed and renamed over the old one, so
// a failure leaves the earlier content in place; a reader that holds the file for a moment
// on Windows is waited for (replaceFile). The new file takes the old one's mode. A
// link standing at the file's place, or at the temporary's, is replaced by the new file,
// never written through. Throws "Unable to write file: <path>", or
// "Unable to write file: <path> (<temporary> is in the way)" when something that cannot be
// removed, such as a directory with content, stands at the temporary's place; fileInUse.
void writeWholeFile(const fs::path& path, const std::string& text);

// ---- Documents ----------------------------------------------------------------------

inline constexpr const char* localConfigName = "zorvaconfig.json";
inline constexpr const char* remoteConfigName = "zorvaconfigremote.json";
inline constexpr const char* fileManifestName = "zorvafile.json";
inline constexpr const char* remoteModListName = "zorvamodremote1.json";
inline constexpr const char* localModStateName = "zorvamodlocal.json";
// The three manifests a release publishes, in the order a release is checked and signed.
inline constexpr const char* publishedManifestNames[] = {remoteConfigName, fileManifestName,
                                                         remoteModListName};
// The public key that a release must be signed with, shipped by the operator.
inline constexpr const char* trustedKeyName = "zorvakey.pub";
// The highest serial of a signed release this installation has accepted.
inline constexpr const char* serialRecordName = "zorvaserial.json";
// Published beside the manifests by an operator who offers new updaters.
inline constexpr const char* updaterDocumentName = "zorvaupdater.json";
// A signed release publishes each manifest's signature under the manifest's name and this.
inline constexpr const char* signatureSuffix = ".minisig";
// The folder where the next modpak's download waits while the one before it unpacks.
inline constexpr const char* earlyDownloadFolderName = "zorvaupdater.next";
// Held open and locked by the running updater, so that only one updates an installation.
inline constexpr const char* lockName = "zorvaupdater.lock";
// The run log; its older part takes this name with ".1" appended when it is rotated.
inline constexpr const char* runLogName = "zorvaupdater.log";

// Far above any real manifest (a list of 100,000 entries is a few megabytes); a larger
// download is abandoned before it fills the disk or the memory.
inline constexpr std::uintmax_t manifestSizeLimit = 256ULL * 1024 * 1024;
// A signature file is a few hundred bytes.
inline constexpr std::uintmax_t signatureSizeLimit = std::uintmax_t{64} * 1024;

// Whether a name, at the top of the installation root, is one of the files the updater
// keeps for itself: the fetched manifests and the updater document, their signatures, and
// the part files of all of them, the record of applied modpaks, the trusted key, the serial
// record, the temporaries of the documents it writes, the folder where an early download
// waits, the lock and the run log with its older part. No release may write, replace or
// remove them. zorvaconfig.json is not among them: a modpak may replace
// it to move clients to a new address. Letters compare without case, and trailing dots
// and spaces are ignored, as the file systems of Windows do.
bool isOwnDocumentName(const std::string& name);
// Whether a name at the top of the installation root is zorvaconfig.json, compared the same way.
bool isLocalConfigName(const std::string& name);

// zorvaconfig.json, the installation's configuration, and zorvaconfigremote.json, the
// server's, which has the same keys.
struct LocalConfig {
    std::string os;
    double zorvaVersion = 0.0;
    std::string url; // base of every published file's address; names are appended as they are
    // "limitRate", a string: the player's cap on the run's downloads, as --limit-rate takes it.
    // The rewrite of zorvaconfig.json keeps it; a document without it is written as before.
    std::optional<std::string> limitRate{};
    // A "limitRate" of another form (524288, true, null), as written, when no string stands
    // for it: no rate, kept through the rewrite as it was, for the run to refuse.
    std::optional<std::string> limitRateOfAnotherForm{};
};
using RemoteConfig = LocalConfig;

// One entry of zorvafile.json: a path removed before the modpak of its number is applied.
struct FileEntry {
    std::int32_t modPakNum = 0;
    std::string name; // relative to the installation root
    bool isDirectory = false;
};

// One modpak of zorvamodremote1.json, as published, or of zorvamodlocal.json, as applied.
struct ModPakEntry {
    std::int32_t modPakNum = 0;
    std::string name; // published file name; appended to the base url and to the root
    // What the published list may state about the file, checked when stated; never recorded.
    std::optional<std::uint64_t> size{}; // "size": bytes
    std::optional<std::string> sha256{}; // "sha256": 64 hexadecimal digits, in lower case
};

using FileManifest = std::vector<FileEntry>;
using RemoteModList = std::vector<ModPakEntry>;
using LocalModState = std::vector<ModPakEntry>;

// The same modpak: equal number and byte-for-byte equal name, whatever the entries state of
// their content. An installation has applied a published modpak when its record holds the
// same one.
bool isSameModPak(const ModPakEntry& one, const ModPakEntry& other);
bool containsModPak(const std::vector<ModPakEntry>& list, const ModPakEntry& entry);

// Whether the entry states both its size and its SHA-256, which is what puts a modpak's bytes
// under the signature of its list.
bool statesContent(const ModPakEntry& modPak);
// The names of the list's modpaks that do not, in list order.
std::vector<std::string> modPaksWithoutContent(const RemoteModList& modPaks);

// Where a document comes from. A fetched one must be whole: text that ends inside an
// unclosed array, object or string was cut short on its way, and reading what arrived
// would take a part of the list for all of it. A fetched list whose brackets and braces do
// not pair (a closing one that closes nothing, or closes the other kind) is damaged as well:
// the objects after it would go unseen. Such a document is refused with "Damaged document,
// cut short: <path>"; damagedRelease. The local record stays readable when damaged: refusing
// it would stop every later run.
enum class Origin { Local, Fetched };

// The object texts of a fetched list document, in order; refused as damaged, as any fetched
// list, when cut short or when its brackets and braces do not pair.
std::vector<std::string> fetchedListObjects(const fs::path& path);
// Whether the text is a digest as the documents this program writes state one: 64 lower-case
// hexadecimal digits.
bool isLowerHexSha256(const std::string& text);

// Reads `os`, `url` and `zorvaVersion`, in that order, from the whole document, and
// `limitRate` when it holds a string there, or else its value as written when it stands.
LocalConfig parseConfigDocument(const fs::path& path, Origin origin = Origin::Local);
FileManifest parseFileManifest(const fs::path& path, Origin origin = Origin::Local);
// A fetched list's stated size or sha256 of another form refuses the list: "Invalid size
// field of modpak <name>", "Invalid sha256 field of modpak <name>"; damagedRelease.
std::vector<ModPakEntry> parseModPakList(const fs::path& path, Origin origin = Origin::Local);

// Written without whitespace: [{"modPakNum":1,"name":"..."},...]
void writeModPakList(const fs::path& path, const std::vector<ModPakEntry>& list);

// ---- Content index --------------------------------------------------------------------

// The files an installation holds once every modpak of a release is applied, published
// beside the manifests so that a client can verify and repair what it has.
inline constexpr const char* contentIndexName = "zorvacontent.json";

// One file of the index: where it lies and what it holds.
struct IndexedFile {
    std::string path;           // relative to the installation root, '/' between names
    std::int32_t modPakNum = 0; // the modpak that writes it last
    std::uint64_t size = 0;
    std::string sha256; // 64 hexadecimal digits, in lower case
};
using ContentIndex = std::vector<IndexedFile>;

// Reads a fetched index; it must be whole, as any fetched list. An entry that lacks a field,
// or whose path is empty or whose sha256 is not 64 lower-case hexadecimal digits, refuses the
// whole index: "Invalid entry N of zorvacontent.json: <what>". Where a path leads is for the
// reader to judge.
ContentIndex parseContentIndex(const fs::path& path);
// One entry a line, in the order given: [{"path":"...","modPakNum":1,"size":3,"sha256":"..."},...]
std::string contentIndexText(const ContentIndex& index);

// ---- Block list ------------------------------------------------------------------------

// The SHA-256 of each fixed-size block of a modpak's archive, published beside it, so that a
// client can trust the archive a block at a time while the rest is still on its way. One flat
// object without whitespace:
//   {"size":104857600,"blockSize":1048576,"blockSha256":"<64 digits of block 1><of block 2>..."}
// `size` is the archive's bytes, `blockSize` the bytes of every block but the last, which
// holds what is left; `blockSha256` is the digest of each block in turn, each 64 lower-case
// hexadecimal digits, with nothing between them.
struct BlockList {
    std::uint64_t size = 0;
    std::uint64_t blockSize = 0;
    std::vector<std::string> sha256; // one per block, in order
};

// What the release tool writes: 1 MiB blocks add 64 bytes of list per MiB of archive (64 KiB
// for a 1 GiB archive) and keep an unpacking at most a block (52 ms at 20 MB/s) behind its
// download.
inline constexpr std::uint64_t publishedBlockSize = std::uint64_t{1} << 20;
// The block sizes a client takes: a list of smaller ones would be large for what it checks,
// and a client holds a whole block in memory to check it.
inline constexpr std::uint64_t smallestBlockSize = std::uint64_t{64} << 10;
inline constexpr std::uint64_t largestBlockSize = std::uint64_t{16} << 20;

// The blocks an archive of `size` bytes has in `blockSize` blocks: the last one may be short.
std::uint64_t blockCountOf(std::uint64_t size, std::uint64_t blockSize);
// Whether the list holds what parseBlockList requires of it: a block size within the limits
// and one digest of the published form for each of its blocks.
bool isWholeBlockList(const BlockList& list);

// Reads a fetched block list for an archive whose entry states `statedSize` bytes. Refuses a
// list for another size, a block size outside the limits, a digest count other than its
// blocks' and a digit that is not lower-case hexadecimal: "Invalid block list <file name>:
// <what>".
BlockList parseBlockList(const fs::path& path, std::uint64_t statedSize);
// The list's text, as above.
std::string blockListText(const BlockList& list);

// Throws "Unable to find zorvaconfig.json. Is it in the same directory as zorvaupdater?"
// when the installation root holds no zorvaconfig.json.
void requireLocalConfig(const fs::path& installRoot);
// Finds zorvaconfig.json in the installation root (as requireLocalConfig), reads it,
// stamps it with the updater's version and writes it back, as writeWholeFile writes: without
// whitespace, {"zorvaVersion":3,"url":"...","os":"..."}, with ,"limitRate":"..." before the
// closing brace when the configuration has one (or ,"limitRate":<as written> for one of
// another form).
LocalConfig loadLocalConfig(const fs::path& installRoot);

} // namespace zorva
