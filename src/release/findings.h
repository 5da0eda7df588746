#pragma once
// How the release tool's checks record what they find: a failure becomes an error about its
// subject, and a document signed beside the manifests is held to the manifests' rules.

#include "commands.h"

#include "trust.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace zorva {

// Runs `action`; its failure becomes an error about `subject` (about modpak `modPakNum`, when
// given) among `findings`. Whether it succeeded.
template <typename Action>
bool succeeds(std::vector<ReleaseFinding>& findings, const std::string& subject, Action action,
              std::optional<std::int32_t> modPakNum = std::nullopt) {
    try {
        action();
        return true;
    } catch (const std::exception& failure) {
        findings.push_back(ReleaseFinding{"error", subject, failure.what(), modPakNum});
        return false;
    }
}

// The errors of a document that clients with the key require signed like the manifests: its
// signature missing, invalid or expired, naming another document, or stating a serial other
// than zorvaconfigremote.json's, whose own faults the check of the manifests tells.
std::vector<ReleaseFinding> signedLikeTheManifests(const fs::path& releaseDir,
                                                   const std::string& name,
                                                   const PublicKey& trustedKey);

} // namespace zorva
