#pragma once
// Inside app: the checks of a signed release, each manifest as it is fetched and the release
// as a whole before anything changes.

#include "common.h"
#include "manifest.h"
#include "trust.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorva {

// The key a release must be signed with: `builtInKey`, the public key's base64 line the
// operator built into the updater (the build option ZORVA_TRUSTED_KEY), unless it is empty,
// else the public key file "zorvakey.pub" the operator ships in the installation root, else
// none, and then nothing is checked. Throws "Invalid public key: <what is wrong>" for a key
// file that holds none.
std::optional<PublicKey> loadTrustedKey(const fs::path& installRoot, const std::string& builtInKey);

// With a trusted key, each fetched manifest must come with a signature, <name>.minisig,
// made with that key, whose trusted comment names the manifest ("file=<name>") and states
// the release's serial and, optionally, when the statement expires. A release whose serial
// is lower than one seen before is an old one replayed; the three manifests must state one
// serial; every modpak must state its size and SHA-256, so every byte applied is covered
// by the signature. Each "Release refused: ..." failure is damagedRelease, as are the
// signature's own; the fetch of a signature keeps its failure's kind.
class SignedRelease {
public:
    // Reads the serial recorded in "zorvaserial.json". Throws "The record of the newest
    // release accepted is damaged: <path>. Restore it, or delete it to accept the release
    // the server publishes now." when it holds no serial.
    SignedRelease(PublicKey trustedKey, fs::path installRoot);

    // Checks the fetched manifest `name`, which lies in `folder`, fetching its signature there
    // with `fetchSignature`.
    // Throws "Unable to fetch the signature of <name>: <failure>", the failures of
    // verifySignature and parseStatement, "Release refused: the statement of <name> names
    // no file" or "... is for <other name>", "Release refused: <name> has serial <n>, lower
    // than <m> seen before" and "Release refused: the statement of <name> expired at <time>".
    void checkManifest(const std::string& name, const fs::path& folder,
                       const std::function<void(const std::string& name)>& fetchSignature);
    // Once the manifests are checked: throws "Release refused: <name> has serial <n>, <name>
    // <m>" or "Release refused: modpak <name> states no size and sha256".
    void requireWhole(const RemoteModList& modPaks) const;
    // requireWhole, then records the serial in "zorvaserial.json", so a later run never
    // accepts an older release.
    void finish(const RemoteModList& modPaks);
    // Once finished, for the run log: "Release signed with key <key id>, serial <n>, expires
    // <time>", the earliest expiry the manifests state, or "..., no expiry".
    std::string acceptedText() const;

private:
    PublicKey key;
    fs::path root;
    std::uint64_t highestSeen = 0;
    std::vector<SignedDocument> documents; // the manifests checked so far, in order
};

} // namespace zorva
