// A document signed beside the manifests, checked as a client with the key reads it.
#include "findings.h"
#include "release_files.h"
#include "statements.h"

#include "manifest.h"

namespace zorva {
namespace {

// Looks for the signature before it reads the document, so an unsigned document fails with its own
// message. Both files pass through downloadableFileIn, each under its own size limit, and
// signedDocument gets the two texts.
SignedDocument documentIn(const fs::path& releaseDir, const std::string& name,
                          const PublicKey& trustedKey) {
    const fs::path signature =
        downloadableFileIn(releaseDir, name + signatureSuffix, signatureSizeLimit);
    if (!pathExists(signature))
        throw Failure("signature missing: " + messagePath(signature));
    return signedDocument(trustedKey, name,
                          readWholeFile(downloadableFileIn(releaseDir, name, manifestSizeLimit)),
                          readWholeFile(signature));
}

void report(std::vector<ReleaseFinding>& findings, const std::vector<Breach>& breaches) {
    for (const Breach& breach : breaches)
        findings.push_back(ReleaseFinding{"error", breach.subject, breach.finding});
}

} // namespace

std::vector<ReleaseFinding> signedLikeTheManifests(const fs::path& releaseDir,
                                                   const std::string& name,
                                                   const PublicKey& trustedKey) {
    std::vector<ReleaseFinding> findings;
    SignedDocument document;
    // Without this return the checks below would judge a default-constructed SignedDocument and
    // add findings about a document that was never read.
    if (!succeeds(findings, name, [&] { document = documentIn(releaseDir, name, trustedKey); }))
        return findings;
    report(findings, statementBreaches(document, secondsNow(), std::nullopt));
    try {
        // The remote configuration is read and verified again because releaseBreaches compares
        // documents with one another. When that fails, only the comparison is lost: the findings
        // gathered above are still returned.
        const SignedDocument config = documentIn(releaseDir, remoteConfigName, trustedKey);
        report(findings, releaseBreaches({config, document}, {}));
    } catch (const std::exception&) {
        // Told already, by the check of the manifests.
    }
    return findings;
}

} // namespace zorva
