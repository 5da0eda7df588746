// A signed release: each manifest checked against its signature as soon as it is fetched,
// before anything reads it, and the release as a whole before anything changes.
#include "signed_release.h"

#include <utility>

namespace zorva {
namespace {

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

// The updater stops at the first breach: the player needs only one reason to be refused.
void refuseFirst(const std::vector<Breach>& breaches) {
    if (!breaches.empty())
        throw Failure(breaches.front().refusal, FailureKind::damagedRelease);
}

} // namespace

std::optional<PublicKey> loadTrustedKey(const fs::path& installRoot,
                                        const std::string& builtInKey) {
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
    const std::string& name, const fs::path& folder,
    const std::function<void(const std::string& name)>& fetchSignature) {
    const std::string signatureName = name + signatureSuffix;
    try {
        fetchSignature(signatureName);
    } catch (const std::exception& failure) {
        throw asFailure(failure).prefixed("Unable to fetch the signature of " + name + ": ");
    }
    const SignedDocument document = signedDocument(key, name, readWholeFile(folder / name),
                                                   readWholeFile(folder / signatureName));
    refuseFirst(statementBreaches(document, secondsNow(), highestSeen));
    documents.push_back(document);
}

void SignedRelease::requireWhole(const RemoteModList& modPaks) const {
    refuseFirst(releaseBreaches(documents, modPaksWithoutContent(modPaks)));
}

void SignedRelease::finish(const RemoteModList& modPaks) {
    requireWhole(modPaks);
    if (!documents.empty() && documents.front().statement.serial > highestSeen)
        writeWholeFile(root / serialRecordName,
                       "{\"serial\":" + std::to_string(documents.front().statement.serial) + "}");
}

std::string SignedRelease::acceptedText() const {
    const std::uint64_t serial = documents.empty() ? 0 : documents.front().statement.serial;
    const SignedDocument* expiring = earliestExpiring(documents);
    return "Release signed with key " + keyIdText(key.keyId) + ", serial " +
           std::to_string(serial) +
           (expiring ? ", expires " + rfc3339Text(*expiring->statement.expires) : ", no expiry");
}

} // namespace zorva
