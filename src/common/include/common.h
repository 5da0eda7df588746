#pragma once
// What every part of the updater shares: the one failure type (failure.h), the
// conversions between narrow text and native file-system paths, published names, the disk
// reserve, addresses without credentials, the clock, and the texts of times and amounts.
// Nothing here writes a file; what fails throws a Failure with the message and kind given
// beside it. File handles and their owners are in files.h, links in links.h, the updater's own
// folder in own_folder.h, files another program holds in in_use.h; the owners of a POSIX
// descriptor and of a Windows handle, for every library's platform files, in
// descriptor_posix.h and windows_handle.h.

#include "failure.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zorva {

namespace fs = std::filesystem;

// Whether anything is at the path, following links (a directory counts). The system's
// not-found answers mean absent; any other error throws the "exists" file-system failure
// (fileSystemFailure, its kind as the system's error says).
bool pathExists(const fs::path& path);

// Narrow text <-> native path through the platform's code page for file names.
// Strict: a character that cannot be converted throws a Failure whose message is the
// system's text; other.
fs::path pathFromNarrow(const std::string& text);
std::string narrowFromPath(const fs::path& path);

// A name from a manifest or an archive: `\` and `/` both separate its components,
// so a release made for one platform behaves the same on every other.
fs::path pathFromPublishedName(const std::string& name);
// The name's last component alone: where a modpak's file lies in a folder of the updater's
// own, which makes none of the release's folders. Throws as pathFromPublishedName.
fs::path plainFileNameOf(const std::string& name);
// The same as text, as a player recognises the file ("maps.7z" for "data\maps.7z"); never
// throws.
std::string publishedFileName(const std::string& name);

// Whether the name holds a NUL or another control character. The system would act on the
// part before a NUL while every check judged the whole name, so such names are refused.
bool hasControlCharacter(const std::string& name);
// The name with each control character written as \u00XX, for a message.
std::string printableName(const std::string& name);

// The free space the updater leaves on a file system of `totalBytes`: a full disk breaks the
// game and the rest of the system too. One hundredth of the file system, at most 256 MB, so
// that a small disk is not blocked by a reserve larger than the system's own writes need,
// while every disk of 25.6 GB or more keeps the whole 256 MB.
std::uintmax_t diskReserveBytes(std::uintmax_t totalBytes);

// Refuses, before anything is written, to put `bytes` more on the file system that holds
// `where` when that would eat into its reserve. When the system cannot tell its free space
// the write goes ahead, and a full disk fails it as before. Throws "Not enough disk space for
// <what>: <n> MB needed, counting <reserve> MB kept free, and <m> MB free on <folder>", the
// folder being the nearest existing one that holds `where`; the need and the reserve are
// rounded up and the free space down, so the figures never look sufficient. Its kind is
// diskSpace, with the megabytes the figures fall short by (at least 1) and that folder.
void requireDiskSpace(const fs::path& where, std::uintmax_t bytes, const std::string& what);

// "1,234,567": the number's digits grouped by thousands, whatever the locale says.
std::string groupedThousands(std::uintmax_t number);

// The first and the last second of the four-digit years: 0000-01-01T00:00:00Z and
// 9999-12-31T23:59:59Z, in seconds since the epoch.
inline constexpr std::int64_t earliestFourDigitYearTime = -62167219200;
inline constexpr std::int64_t latestFourDigitYearTime = 253402300799;

// Now, in seconds since the epoch, as the system's clock tells it.
std::int64_t secondsNow();

// Seconds since the epoch as an RFC 3339 time in UTC, to the second: "2026-12-16T05:45:03Z".
// A time before the four-digit years, or after them, is written as that limit.
std::string rfc3339Text(std::int64_t time);
// An RFC 3339 date and time ("2027-01-31T12:00:00Z", "2027-01-31T13:00:00.5+01:00") as
// seconds since the epoch, fractions dropped; nothing for any other text, and nothing for a
// time that falls outside the years 0000 to 9999 once taken to UTC. The inverse of
// rfc3339Text.
std::optional<std::int64_t> parseRfc3339(const std::string& text);

// The text with the user information (user name and password) of every "scheme://user@host"
// address left out ("scheme://host"), whatever bytes the password holds, so that neither a
// log, a note nor a message ever shows it.
std::string withoutCredentials(const std::string& text);

// The updater's version, as the build sets it (ZORVA_UPDATER_VERSION, 3 by default); versions
// are compared by their integer parts.
extern const double updaterVersion;
// A version as the updater writes it, with one decimal: "3.0".
std::string versionText(double version);
// How the updater names itself to servers and to whoever asks with --version:
// "zorvaupdater-cpp/3.0".
std::string updaterIdentity();

// Makes the C library's multibyte conversions use UTF-8 where file names are UTF-8,
// so that archive entry names outside ASCII survive. Touches only the character type
// category; numbers keep "." as their decimal point.
void prepareNarrowTextConversions();

} // namespace zorva
