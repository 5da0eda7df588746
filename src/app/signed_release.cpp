// A signed release: each manifest checked against its signature as soon as it is fetched,
// before anything reads it, and the release as a whole before anything changes.
#include "app.h"

#include <chrono>

namespace zorva {
namespace {

// Empty unless the operator built a key into the updater.
const std::string builtInKey = ZORVA_TRUSTED_KEY;

std::uint64_t recordedSerial(const fs::path& root) {
    const fs::path document = root / serialRecordName;
    if (!pathExists(document))
        return 0;
    const std::string text = readWholeFile(document);
    try {
        return readUnsignedField(text, "serial");
    } catch (const Failure&) {
        // Only the player can decide between the record's backup and the release served now.
        throw Failure(
            "The record of the newest release accepted is damaged: " + narrowFromPath(document) +
            ". Restore it, or delete it to accept the release the server publishes now.");
    }
}

// A signature vouches for the document its statement names, so that one served beside
// another document, all of it genuine, cannot pass that one off as signed.
void requireStatedFile(const std::string& name, const Statement& statement) {
    if (statement.file.empty())
        throw Failure("Release refused: the statement of " + name + " names no file");
    if (statement.file != name)
        throw Failure("Release refused: the statement of " + name + " is for " +
                      printableName(statement.file));
}

std::int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::optional<PublicKey> loadTrustedKey(const fs::path& installRoot) {
    if (!builtInKey.empty())
        return parsePublicKey(builtInKey);
    const fs::path keyFile = installRoot / trustedKeyName;
    if (!pathExists(keyFile))
        return std::nullopt;
    return parsePublicKey(readWholeFile(keyFile));
}

SignedRelease::SignedRelease(PublicKey trustedKey, fs::path installRoot)
    : key(trustedKey), root(std::move(installRoot)), highestSeen(recordedSerial(root)) {}

void SignedRelease::checkManifest(
    const std::string& name, const std::function<void(const std::string& name)>& fetchSignature) {
    const std::string signatureName = name + signatureSuffix;
    try {
        fetchSignature(signatureName);
    } catch (const std::exception& failure) {
        throw Failure("Unable to fetch the signature of " + name + ": " + failure.what());
    }
    const std::string trustedComment =
        verifySignature(key, name, readWholeFile(root / name), readWholeFile(root / signatureName));
    const Statement statement = parseStatement(name, trustedComment);
    requireStatedFile(name, statement);
    if (statement.serial < highestSeen)
        throw Failure("Release refused: " + name + " has serial " +
                      std::to_string(statement.serial) + ", lower than " +
                      std::to_string(highestSeen) + " seen before");
    if (statement.expires && *statement.expires <= secondsNow())
        throw Failure("Release refused: the statement of " + name + " expired at " +
                      rfc3339Text(*statement.expires));
    serials.emplace_back(name, statement.serial);
}

void SignedRelease::finish(const RemoteModList& modPaks) {
    for (const auto& [name, serial] : serials) {
        if (serial != serials.front().second)
            throw Failure("Release refused: " + serials.front().first + " has serial " +
                          std::to_string(serials.front().second) + ", " + name + " " +
                          std::to_string(serial));
    }
    for (const ModPakEntry& modPak : modPaks) {
        if (!modPak.size || !modPak.sha256)
            throw Failure("Release refused: modpak " + printableName(modPak.name) +
                          " states no size and sha256");
    }
    if (!serials.empty() && serials.front().second > highestSeen)
        writeWholeFile(root / serialRecordName,
                       "{\"serial\":" + std::to_string(serials.front().second) + "}");
}

} // namespace zorva
