// The release tool's sign command: every signed document of the folder signed in one step,
// each statement naming its document, under one serial raised past the previous release's.
#include "commands.h"
#include "release_files.h"
#include "signing.h"
#include "statements.h"

#include "manifest.h"

#include <algorithm>
#include <iterator>

namespace zorva {
namespace {

// The three manifests, the content index when the folder holds one, then every other document
// that the folder already holds a signature of, so that a re-signed release keeps one serial
// throughout.
std::vector<std::string> documentsToSign(const fs::path& releaseDir) {
    std::vector<std::string> names(std::begin(publishedManifestNames),
                                   std::end(publishedManifestNames));
    if (pathExists(releaseDir / contentIndexName))
        names.emplace_back(contentIndexName);
    std::vector<std::string> others;
    for (const fs::directory_entry& entry : fs::directory_iterator(releaseDir)) {
        const std::string name = narrowFromPath(entry.path().filename());
        const std::string suffix = signatureSuffix;
        if (name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string document = name.substr(0, name.size() - suffix.size());
        if (std::find(names.begin(), names.end(), document) == names.end() &&
            pathExists(releaseDir / pathFromNarrow(document)))
            others.push_back(document);
    }
    std::sort(others.begin(), others.end());
    names.insert(names.end(), others.begin(), others.end());
    return names;
}

// The highest serial a client reads: a statement of more than 18 digits carries none.
constexpr std::uint64_t highestSerial = 999'999'999'999'999'999;

std::uint64_t serialFor(const fs::path& releaseDir, const SignOptions& options) {
    std::optional<std::uint64_t> previous = highestSerialIn(releaseDir);
    if (options.previousDir) {
        const std::optional<std::uint64_t> given = highestSerialIn(*options.previousDir);
        if (given && (!previous || *given > *previous))
            previous = given;
    }
    if (!options.serial) {
        if (previous && *previous >= highestSerial)
            throw Failure("No serial left above the previous release's " +
                          std::to_string(*previous) + ": clients read serials of at most 18 " +
                          "digits, and a longer one starts the count again at 1");
        return previous ? *previous + 1 : 1;
    }
    if (*options.serial > highestSerial)
        throw Failure("Serial " + std::to_string(*options.serial) +
                      " is longer than the 18 digits clients read");
    if (previous && *options.serial <= *previous)
        throw Failure("Serial " + std::to_string(*options.serial) +
                      " is not above the previous release's " + std::to_string(*previous) +
                      ": clients that accepted that release would keep taking it in place of "
                      "this one");
    return *options.serial;
}

std::string statementText(std::uint64_t serial, const std::optional<std::int64_t>& expires,
                          const std::string& document) {
    std::string text = "serial=" + std::to_string(serial);
    if (expires)
        text += " expires=" + rfc3339Text(*expires);
    return text + " file=" + document;
}

} // namespace

ReleaseSignatures signRelease(const fs::path& releaseDir, const SignOptions& options,
                              const std::function<std::string()>& askPassword) {
    const SecretText keyText(readWholeFile(options.secretKeyFile));
    const SecretKey key = [&] {
        std::string typed = SecretKey::needsPassword(keyText.get()) ? askPassword() : std::string();
        const SecretBytes password = SecretBytes::taken(typed);
        return SecretKey(keyText.get(), password);
    }();
    ReleaseSignatures signedRelease{
        serialFor(releaseDir, options), keyIdText(key.publicKey().keyId), {}};
    // Every document is read before any signature is written, so that a missing manifest
    // leaves the folder's signatures as they were.
    std::vector<std::pair<std::string, std::string>> signatures;
    for (const std::string& document : documentsToSign(releaseDir)) {
        const fs::path file = downloadableFileIn(releaseDir, document, manifestSizeLimit);
        if (!pathExists(file))
            throw Failure("Nothing to sign at " + messagePath(file));
        signatures.emplace_back(
            document, key.sign(readWholeFile(file),
                               statementText(signedRelease.serial, options.expires, document)));
    }
    for (const auto& [document, signature] : signatures) {
        writeWholeFile(releaseDir / pathFromNarrow(document + signatureSuffix), signature);
        signedRelease.documents.push_back(document);
    }
    return signedRelease;
}

} // namespace zorva
