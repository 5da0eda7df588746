// A signed release: each manifest checked against its signature as soon as it is fetched,
// before anything reads it, and the release as a whole before anything changes.
#include "app.h"

#include <algorithm>
#include <chrono>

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

std::int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The first moment one of the manifests stops being valid; none when none states one.
std::optional<std::int64_t> earliestExpiry(const std::vector<SignedDocument>& documents) {
    std::optional<std::int64_t> earliest;
    for (const SignedDocument& document : documents)
        if (document.statement.expires)
            earliest = std::min(earliest.value_or(*document.statement.expires),
                                *document.statement.expires);
    return earliest;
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
    const std::string trustedComment = verifySignature(key, name, readWholeFile(folder / name),
                                                       readWholeFile(folder / signatureName));
    const SignedDocument document{name, parseStatement(name, trustedComment)};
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
    const std::optional<std::int64_t> expiry = earliestExpiry(documents);
    return "Release signed with key " + keyIdText(key.keyId) + ", serial " +
           std::to_string(serial) + (expiry ? ", expires " + rfc3339Text(*expiry) : ", no expiry");
}

} // namespace zorva
