// The rules of a sound signed release, judged from plain values, so that the updater, which
// refuses at the first breach, and the release tool, which reports every one, judge alike;
// and the steps around them that both take.
#include "trust.h"

#include "common.h"

namespace zorva {
namespace {

const char* const refused = "Release refused: ";

// A signature vouches for the document its statement names, so that one served beside
// another document, all of it genuine, cannot pass that one off as signed.
std::optional<Breach> fileBreach(const SignedDocument& document) {
    const std::string& name = document.name;
    const std::string& stated = document.statement.file;
    if (stated.empty())
        return Breach{name, refused + ("the statement of " + name + " names no file"),
                      "the signed statement names no file; a client with the key refuses it "
                      "(sign it with file=" +
                          name + " in the trusted comment)"};
    if (stated != name)
        return Breach{name,
                      refused + ("the statement of " + name + " is for " + printableName(stated)),
                      "the signed statement is for " + printableName(stated) +
                          "; a client with the key refuses it as " + name};
    return std::nullopt;
}

// A serial lower than one accepted before is an old release replayed.
std::optional<Breach> replayBreach(const SignedDocument& document,
                                   std::optional<std::uint64_t> highestSeen) {
    const std::uint64_t serial = document.statement.serial;
    if (!highestSeen || serial >= *highestSeen)
        return std::nullopt;
    const std::string told = "serial " + std::to_string(serial) + ", lower than " +
                             std::to_string(*highestSeen) + " seen before";
    return Breach{document.name, refused + (document.name + " has " + told), told};
}

std::optional<Breach> expiryBreach(const SignedDocument& document, std::int64_t now) {
    const std::optional<std::int64_t>& expires = document.statement.expires;
    if (!expires || *expires > now)
        return std::nullopt;
    const std::string told = "expired at " + rfc3339Text(*expires);
    return Breach{document.name, refused + ("the statement of " + document.name + " " + told),
                  "the signed statement " + told};
}

// The documents of one release state one serial: a mix would let parts of different
// releases, each genuinely signed, pass as one.
std::optional<Breach> serialBreach(const SignedDocument& first, const SignedDocument& document) {
    const std::uint64_t serial = document.statement.serial;
    const std::uint64_t firstSerial = first.statement.serial;
    if (serial == firstSerial)
        return std::nullopt;
    return Breach{document.name,
                  refused + (first.name + " has serial " + std::to_string(firstSerial) + ", " +
                             document.name + " " + std::to_string(serial)),
                  "serial " + std::to_string(serial) + ", but " + first.name + " has " +
                      std::to_string(firstSerial)};
}

// Only a stated size and digest put a modpak's bytes under the signature of its list.
Breach contentBreach(const std::string& modPak) {
    return Breach{modPak,
                  refused + ("modpak " + printableName(modPak) + " states no size and sha256"),
                  "states no size and sha256; a client with the key refuses the release"};
}

void addIfAny(std::vector<Breach>& breaches, std::optional<Breach> breach) {
    if (breach)
        breaches.push_back(std::move(*breach));
}

} // namespace

std::vector<Breach> statementBreaches(const SignedDocument& document, std::int64_t now,
                                      std::optional<std::uint64_t> highestSeen) {
    std::vector<Breach> breaches;
    addIfAny(breaches, fileBreach(document));
    addIfAny(breaches, replayBreach(document, highestSeen));
    addIfAny(breaches, expiryBreach(document, now));
    return breaches;
}

std::vector<Breach> releaseBreaches(const std::vector<SignedDocument>& documents,
                                    const std::vector<std::string>& modPaksWithoutContent) {
    std::vector<Breach> breaches;
    for (const SignedDocument& document : documents)
        addIfAny(breaches, serialBreach(documents.front(), document));
    for (const std::string& modPak : modPaksWithoutContent)
        breaches.push_back(contentBreach(modPak));
    return breaches;
}

SignedDocument signedDocument(const PublicKey& trustedKey, const std::string& name,
                              const std::string& document, const std::string& signatureText) {
    return SignedDocument{
        name, parseStatement(name, verifySignature(trustedKey, name, document, signatureText))};
}

const SignedDocument* earliestExpiring(const std::vector<SignedDocument>& documents) {
    const SignedDocument* earliest = nullptr;
    for (const SignedDocument& document : documents) {
        const std::optional<std::int64_t>& expires = document.statement.expires;
        if (expires && (!earliest || *expires < *earliest->statement.expires))
            earliest = &document;
    }
    return earliest;
}

} // namespace zorva
