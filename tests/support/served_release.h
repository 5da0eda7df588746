#pragma once
// A release served on 127.0.0.1 and the installation that a test updates from it, both in
// one scratch folder: what the whole-program tests start from.

#include "loopback_server.h"
#include "test_support.h"

#include <string>
#include <utility>
#include <vector>

namespace zorva::test {

class ServedRelease {
public:
    void publish(const std::string& name, const std::string& bytes) const;
    // Packs the files (name -> bytes) into a release archive with the real 7-Zip tool.
    void publishArchive(const std::string& archiveName,
                        const std::vector<std::pair<std::string, std::string>>& files) const;
    // Packs the files into the release's only modpak, number 1, whose entry in
    // zorvamodremote1.json states the archive's size and SHA-256.
    void publishStatedModPak(const std::string& archiveName,
                             const std::vector<std::pair<std::string, std::string>>& files) const;
    bool exists(const std::string& name) const { return fs::exists(installRoot / name); }

    TempDir scratch;
    fs::path releaseDir = scratch / "release";
    fs::path installRoot = scratch / "client";
    LoopbackServer server{releaseDir};
};

} // namespace zorva::test
