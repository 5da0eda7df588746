#pragma once
// A version-3 updater installed as a copy in a scratch installation, and a release served
// on 127.0.0.1 that asks for version 4 and offers the same updater built as version 4.

#include "program_texts.h"
#include "selfupdate.h"
#include "served_release.h"
#include "signing_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorva::test {

inline const std::string question =
    "Zorva Updater 4.0 is available: click OK to download it, let it "
    "take this one's place and continue the update with it.";
inline const std::string newName = "zorvaupdater-4";
inline const char* const manifests[] = {"zorvaconfigremote.json", "zorvafile.json",
                                        "zorvamodremote1.json", "zorvaupdater.json"};

inline fs::path newProgram() { return ZORVA_NEW_PROGRAM; }

inline std::string offerEntry(const std::string& platform, const std::string& version,
                              const std::string& bytes) {
    return R"({"platform":")" + platform + R"(","zorvaVersion":)" + version + R"(,"name":")" +
           newName + R"(","size":)" + std::to_string(bytes.size()) + R"(,"sha256":")" +
           sha256OfBytes(bytes) + R"("})";
}

class OfferedUpdater : protected ServedRelease {
protected:
    OfferedUpdater() {
        fs::create_directories(installRoot);
        fs::copy_file(updaterProgram(), installed);
        oldBytes = readFile(installed);
        configure(server.url());
        publish("zorvaconfigremote.json", R"({"os":"linux","url":"","zorvaVersion":4})");
        publish("zorvafile.json", "[]");
        publishStatedModPak("maps.7z", {{"maps/harbour.map", "first map"}});
        newBytes = readFile(newProgram());
        offer(newBytes);
    }

    // The version-3 installation's zorvaconfig.json, for the release at `url`.
    void configure(const std::string& url) {
        configuredUrl = url;
        writeFile(installRoot / "zorvaconfig.json", clientConfig(url));
    }

    // The installation as it was before the release was applied, with the old program.
    void startOver() {
        fs::remove_all(installRoot / "maps");
        fs::remove(installRoot / "zorvamodlocal.json");
        fs::remove(installRoot / "zorvakey.pub");
        fs::remove(installRoot / "zorvaserial.json");
        writeFile(installed, oldBytes);
        configure(configuredUrl);
    }

    // The program served, and the document that offers it for this build.
    void offer(const std::string& served, const std::string& entry = "") {
        publish(newName, served);
        publish("zorvaupdater.json",
                "[" + (entry.empty() ? offerEntry(buildPlatform, "4", served) : entry) + "]");
    }

    void signedOffer(const std::string& served) {
        offer(served);
        signRelease();
    }

    // The installed updater's headless run over the installation.
    ProgramResult update(const Lines& more = {}) const {
        return runProgram(installed, headlessArguments(more), scratch.path());
    }

    // The old program asked, handed over, and the new one, now in its place, finished the
    // update.
    void expectNewProgramFinished(const ProgramResult& run) const {
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const Lines lines = linesOf(run.out);
        ASSERT_GE(lines.size(), 4U) << run.out;
        EXPECT_EQ(lines[0], welcome);
        EXPECT_EQ(lines[1], question);
        EXPECT_EQ(lines[2], welcome);
        EXPECT_EQ(lines.back(), allSet);
        EXPECT_TRUE(readFile(installed) == newBytes) << "the installed program is not the new one";
        EXPECT_EQ(readFile(installRoot / "maps" / "harbour.map"), "first map");
    }

    void signRelease() const {
        fs::copy_file(key.publicKeyFile(), installRoot / "zorvakey.pub",
                      fs::copy_options::overwrite_existing);
        for (const char* name : manifests)
            key.signFile(releaseDir / name, "serial=7");
    }

    SigningKey key;
    std::string configuredUrl;
    // Under its built name, which on Windows ends with ".exe".
    fs::path installed = installRoot / updaterProgram().filename();
    std::string oldBytes;
    std::string newBytes;
};

} // namespace zorva::test
