#pragma once
// A release served on 127.0.0.1 and the installation that a test updates from it, both in
// one scratch folder, and the updater's headless runs over that installation: what the
// whole-program tests start from.

#include "loopback_server.h"
#include "test_support.h"

#include <string>
#include <utility>
#include <vector>

namespace zorva::test {

// zorvaconfig.json as the updater writes it back, for the release at `url`:
// {"zorvaVersion":3,"url":"<url>","os":"linux"}, with `more` (further keys, each after its
// comma) before the closing brace.
std::string clientConfig(const std::string& url, const std::string& more = "");

// The command line of the updater's headless run over the installation at `root`, with
// `options` after it.
std::vector<std::string> headlessArguments(const fs::path& root,
                                           const std::vector<std::string>& options = {});

class ServedRelease {
public:
    void publish(const std::string& name, const std::string& bytes) const;
    // The manifests of a release that asks for version 3, with `modPaks` as its modpak list
    // and `fileList` as its file list.
    void publishManifests(const std::string& modPaks = "[]",
                          const std::string& fileList = "[]") const;
    // Packs the files (name -> bytes) into a release archive with the real 7-Zip tool.
    void publishArchive(const std::string& archiveName,
                        const std::vector<std::pair<std::string, std::string>>& files) const;
    // Packs the files into the release's only modpak, number 1, whose entry in
    // zorvamodremote1.json states the archive's size and SHA-256.
    void publishStatedModPak(const std::string& archiveName,
                             const std::vector<std::pair<std::string, std::string>>& files) const;

    // Points the installation at the server: writes clientConfig(the server's address, `more`)
    // as its zorvaconfig.json, and returns that text.
    std::string configureClient(const std::string& more = "") const;
    // The command line of a headless run over the installation, with `options` after it.
    std::vector<std::string> headlessArguments(const std::vector<std::string>& options = {}) const;
    // A headless run of the built updater over the installation, started in the scratch folder.
    ProgramResult update(const std::vector<std::string>& options = {}) const;

    bool exists(const std::string& name) const { return fs::exists(installRoot / name); }
    // Whether the server was asked for a request whose line starts so.
    bool requested(const std::string& requestLineStart) const;

    TempDir scratch;
    fs::path releaseDir = scratch / "release";
    fs::path installRoot = scratch / "client";
    LoopbackServer server{releaseDir};
};

} // namespace zorva::test
