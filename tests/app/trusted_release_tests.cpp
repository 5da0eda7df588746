// Whole headless runs of a release whose modpak entries state their size and digest: a
// modpak that differs is refused before it is unpacked or recorded, and the next run heals
// once the published file is put right.
#include "program_texts.h"
#include "served_release.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

// Runs the updater against a served release whose one modpak is stated by size and digest when it
// is published. The fixture keeps that archive's bytes, so a test can swap the served file while
// the manifests go on stating the original, then put it back. Both tests judge a run by its exit
// code, its output and what it leaves in the installation.
class TrustedRelease : public testing::Test, protected ServedRelease {
protected:
    void SetUp() override {
        configureClient();
        publishManifests();
        publishStatedModPak("maps.7z", {{"maps/harbour.map", "first map"}});
        goodArchive = readFile(releaseDir / "maps.7z");
    }

    std::string goodArchive;
};

TEST_F(TrustedRelease, MatchingModPakIsApplied) {
    const ProgramResult run = update();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(readFile(installRoot / "maps" / "harbour.map"), "first map");
    EXPECT_EQ(readFile(installRoot / "zorvamodlocal.json"),
              R"([{"modPakNum":1,"name":"maps.7z"}])");
}

TEST_F(TrustedRelease, DifferingModPakIsRefusedAndTheNextRunHeals) {
    std::string tampered = goodArchive;
    // Flips one bit and keeps the length, so the size still agrees and only the digest can tell.
    tampered[tampered.size() / 2] ^= 0x20;
    const struct {
        std::string what;
        std::string served;
        std::string failureStart;
    } cases[] = {
        {"a byte changed", tampered, "Modpak maps.7z has SHA-256 "},
        {"cut short", goodArchive.substr(0, goodArchive.size() - 1), "Modpak maps.7z has "},
        {"longer", goodArchive + "x", "Modpak maps.7z is larger than its published size of "},
    };
    // The cases share one installation with no reset between them, so anything a refused run left
    // behind would carry into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        publish("maps.7z", c.served);
        const ProgramResult refused = update();
        EXPECT_EQ(refused.exitCode, 1);
        const Lines lines = linesOf(refused.out);
        // Stops here on any other count, since lines[3] and lines[4] are read below.
        ASSERT_EQ(lines.size(), 5u) << refused.out;
        EXPECT_EQ(lines[0], welcome);
        EXPECT_EQ(lines[3], "[1/2] Fetching modpak 1");
        // Zero means the line begins with the expected text; rfind from position 0 looks nowhere
        // else.
        EXPECT_EQ(lines[4].rfind(c.failureStart, 0), 0u) << lines[4];
        EXPECT_FALSE(exists("maps"));
        EXPECT_FALSE(exists("maps.7z"));
        EXPECT_FALSE(exists("maps.7z.part"));
        EXPECT_FALSE(exists("zorvamodlocal.json"));
    }
    publish("maps.7z", goodArchive);
    const ProgramResult healed = update();
    EXPECT_EQ(healed.exitCode, 0) << healed.out;
    EXPECT_EQ(linesOf(healed.out).back(), allSet);
    EXPECT_EQ(readFile(installRoot / "maps" / "harbour.map"), "first map");
}

} // namespace
} // namespace zorva::test
