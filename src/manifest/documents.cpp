// The manifest documents: configuration records read from a whole document, lists read
// object by object, and the two documents the updater writes, built from fixed pieces.
#include "field_reader.h"
#include "local_config.h"
#include "manifest.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

namespace zorva {
namespace {

// %g with its default precision, with "." whatever the locale.
std::string generalNumber(double value) {
    char buffer[64];
    // Six significant digits, trailing zeros dropped: 2.50 becomes `2.5` and 1.2345678 becomes
    // `1.23457`. Such a text is far shorter than the buffer, so the result's error code is not
    // looked at.
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

// All three fields are required: a missing one, or one of another form, throws from its reader.
FileEntry fileEntryFrom(const std::string& objectText) {
    FileEntry entry;
    entry.modPakNum = readIntField(objectText, "modPakNum");
    entry.name = readStringField(objectText, "name");
    entry.isDirectory = readBoolField(objectText, "isDirectory");
    return entry;
}

std::optional<std::uint64_t> statedSize(const std::string& objectText, const std::string& name) {
    if (!hasField(objectText, "size"))
        return std::nullopt;
    try {
        return readUnsignedField(objectText, "size");
    } catch (const Failure&) {
        throw Failure("Invalid size field of modpak " + printableName(name),
                      FailureKind::damagedRelease);
    }
}

// The cast is needed because std::isxdigit is undefined for a negative char, which a non-ASCII
// byte can be.
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::optional<std::string> statedSha256(const std::string& objectText, const std::string& name) {
    if (!hasField(objectText, "sha256"))
        return std::nullopt;
    const auto invalid = [&name] {
        return Failure("Invalid sha256 field of modpak " + printableName(name),
                       FailureKind::damagedRelease);
    };
    std::string digest;
    try {
        digest = readStringField(objectText, "sha256");
    } catch (const Failure&) {
        throw invalid();
    }
    if (digest.size() != 64 || !std::all_of(digest.begin(), digest.end(), isHexDigit))
        throw invalid();
    std::transform(digest.begin(), digest.end(), digest.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return digest;
}

// The local record holds numbers and names only; a published entry may also state the
// modpak's size and digest.
ModPakEntry modPakEntryFrom(const std::string& objectText, Origin origin) {
    ModPakEntry entry;
    entry.modPakNum = readIntField(objectText, "modPakNum");
    entry.name = readStringField(objectText, "name");
    if (origin == Origin::Fetched) {
        entry.size = statedSize(objectText, entry.name);
        entry.sha256 = statedSha256(objectText, entry.name);
    }
    return entry;
}

// Size and digest are left out, matching what modPakEntryFrom reads back from a local record.
std::string modPakEntryText(const ModPakEntry& entry) {
    return "{\"modPakNum\":" + std::to_string(entry.modPakNum) + ",\"name\":\"" +
           escapeJsonString(entry.name) + "\"}";
}

Failure damagedDocument(const fs::path& path) {
    return Failure("Damaged document, cut short: " + messagePath(path),
                   FailureKind::damagedRelease);
}

std::string readDocument(const fs::path& path, Origin origin) {
    std::string text = readWholeFile(path);
    // Refuses a fetched text that leaves a string, object or list open, such as `[{"name":"a"}`
    // without its `]`. A local document skips this check.
    if (origin == Origin::Fetched && endsCutShort(text))
        throw damagedDocument(path);
    return text;
}

// A list is read object by object: a closing brace that closes nothing, or a bracket that
// closes an object, would hide the objects after it. The configuration is read by its fields
// wherever they stand, so no brace can hide one.
std::string readListDocument(const fs::path& path, Origin origin) {
    std::string text = readDocument(path, origin);
    if (origin == Origin::Fetched && closesUnpaired(text))
        throw damagedDocument(path);
    return text;
}

} // namespace

bool isLowerHexSha256(const std::string& text) {
    const auto isLowerHexDigit = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    };
    return text.size() == 64 && std::all_of(text.begin(), text.end(), isLowerHexDigit);
}

std::vector<std::string> fetchedListObjects(const fs::path& path) {
    return splitTopLevelObjects(readListDocument(path, Origin::Fetched));
}

LocalConfig parseConfigDocument(const fs::path& path, Origin origin) {
    const std::string text = readDocument(path, origin);
    LocalConfig config;
    config.os = readStringField(text, "os");
    config.url = readStringField(text, "url");
    config.zorvaVersion = readNumberField(text, "zorvaVersion");
    if (findStringField(text, "limitRate"))
        config.limitRate = readStringField(text, "limitRate");
    else if (const std::optional<TextSpan> written = findWrittenValue(text, "limitRate"))
        config.limitRateOfAnotherForm = text.substr(written->offset, written->length);
    return config;
}

FileManifest parseFileManifest(const fs::path& path, Origin origin) {
    FileManifest entries;
    for (const std::string& objectText : splitTopLevelObjects(readListDocument(path, origin)))
        entries.push_back(fileEntryFrom(objectText));
    return entries;
}

// The origin decides both the checks on the whole text and whether each entry's size and digest
// are read.
std::vector<ModPakEntry> parseModPakList(const fs::path& path, Origin origin) {
    std::vector<ModPakEntry> entries;
    for (const std::string& objectText : splitTopLevelObjects(readListDocument(path, origin)))
        entries.push_back(modPakEntryFrom(objectText, origin));
    return entries;
}

void writeLocalConfig(const fs::path& path, const LocalConfig& config) {
    std::string text = "{\"zorvaVersion\":" + generalNumber(config.zorvaVersion) + ",\"url\":\"" +
                       escapeJsonString(config.url) + "\",\"os\":\"" + escapeJsonString(config.os) +
                       "\"";
    if (config.limitRate)
        text += ",\"limitRate\":\"" + escapeJsonString(*config.limitRate) + "\"";
    else if (config.limitRateOfAnotherForm)
        text += ",\"limitRate\":" + *config.limitRateOfAnotherForm;
    writeWholeFile(path, text + "}");
}

void writeModPakList(const fs::path& path, const std::vector<ModPakEntry>& list) {
    std::string text = "[";
    for (const ModPakEntry& entry : list) {
        // Holds from the second entry on, when the text is more than `[`. An empty list gives
        // `[]`.
        if (text.size() > 1)
            text += ',';
        text += modPakEntryText(entry);
    }
    writeWholeFile(path, text + "]");
}

void requireLocalConfig(const fs::path& installRoot) {
    if (!pathExists(installRoot / localConfigName))
        throw Failure(
            "Unable to find zorvaconfig.json. Is it in the same directory as zorvaupdater?");
}

// Loading also writes: the file is stored again with this updater's version in place of the one it
// stated.
LocalConfig loadLocalConfig(const fs::path& installRoot) {
    requireLocalConfig(installRoot);
    const fs::path path = installRoot / localConfigName;
    // Parsed before anything is written, so a configuration lacking a required field throws here
    // and the file stays as it was.
    LocalConfig config = parseConfigDocument(path);
    config.zorvaVersion = updaterVersion;
    writeLocalConfig(path, config);
    return config;
}

} // namespace zorva
