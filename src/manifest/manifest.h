#pragma once
// The small JSON documents the updater reads and writes: a field reader that pulls
// single values out of flat JSON text, and the five manifest documents built on it.
// Every failure is a zorva::Failure with the message given beside the operation.

#include "common.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zorva {

// ---- Field reader -------------------------------------------------------------------
// A reader finds the leftmost `"key"` (at any depth) followed by optional whitespace,
// a colon, optional whitespace and a value of the reader's form; occurrences whose
// value has another form are passed over. Nothing after the value is examined.

// Value between double quotes; `\\ \" \n \r \t` are decoded, other escapes kept as written.
// Throws "Missing string field: <key>".
std::string readStringField(const std::string& text, const std::string& key);
// Optional minus and decimal digits. Throws "Missing integer field: <key>" or
// "stoi argument out of range".
std::int32_t readIntField(const std::string& text, const std::string& key);
// Optional minus, digits, optional fraction; no exponent. "." is the decimal point
// whatever the locale. Throws "Missing numeric field: <key>" or "stod argument out of range".
double readNumberField(const std::string& text, const std::string& key);
// `true` or `false`. Throws "Missing boolean field: <key>".
bool readBoolField(const std::string& text, const std::string& key);

// The exact texts of the top-level objects, in document order. Braces inside strings do
// not count; an object that never closes is left out. Never throws.
std::vector<std::string> splitTopLevelObjects(const std::string& text);

// Escapes backslash, double quote, line feed, carriage return and tab; every other byte
// is copied unchanged.
std::string escapeJsonString(const std::string& value);

// Every byte of the file. Throws "Unable to open file: <path>".
std::string readWholeFile(const fs::path& path);
// Replaces the file's content with exactly `text`, atomically: a temporary file in the
// same directory is written, flushed and renamed over the old one, so a failure leaves
// the earlier content in place. The file keeps its mode, and a link to it stays a link.
// Throws "Unable to write file: <path>".
void writeWholeFile(const fs::path& path, const std::string& text);

// ---- Documents ----------------------------------------------------------------------

inline constexpr double updaterVersion = 3.0;

inline constexpr const char* localConfigName = "zorvaconfig.json";
inline constexpr const char* remoteConfigName = "zorvaconfigremote.json";
inline constexpr const char* fileManifestName = "zorvafile.json";
inline constexpr const char* remoteModListName = "zorvamodremote1.json";
inline constexpr const char* localModStateName = "zorvamodlocal.json";

struct LocalConfig {
    std::string os;
    double zorvaVersion = 0.0;
    std::string url;  // base of every published file's address; names are appended as they are
};
using RemoteConfig = LocalConfig;

struct FileEntry {
    std::int32_t modPakNum = 0;
    std::string name;  // relative to the installation root
    bool isDirectory = false;
};

struct ModPakEntry {
    std::int32_t modPakNum = 0;
    std::string name;  // published file name; appended to the base url and to the root
};

using FileManifest = std::vector<FileEntry>;
using RemoteModList = std::vector<ModPakEntry>;
using LocalModState = std::vector<ModPakEntry>;

// Reads `os`, `url` and `zorvaVersion`, in that order, from the whole document.
LocalConfig parseConfigDocument(const fs::path& path);
FileManifest parseFileManifest(const fs::path& path);
std::vector<ModPakEntry> parseModPakList(const fs::path& path);

// Written without whitespace: {"zorvaVersion":3,"url":"...","os":"..."}
void writeLocalConfig(const fs::path& path, const LocalConfig& config);
// Written without whitespace: [{"modPakNum":1,"name":"..."},...]
void writeModPakList(const fs::path& path, const std::vector<ModPakEntry>& list);

// Finds zorvaconfig.json in the installation root, reads it, stamps it with the
// updater's version and writes it back. Throws "Unable to find zorvaconfig.json. Is it
// in the same directory as zorvaupdater?" when it is absent.
LocalConfig loadLocalConfig(const fs::path& installRoot);

} // namespace zorva
