// Whole headless runs of signed releases: a client with the operator's key applies a
// release signed with it, and refuses, before any modpak is fetched or recorded, one that
// is unsigned, signed by another key, changed after signing, older than one it has seen,
// expired, mixed from two releases, or that leaves a modpak unchecked. A client without the
// key updates from a signed release as from any other.
#include "program_texts.h"
#include "served_release.h"
#include "signing_key.h"
#include "trust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace zorva::test {
namespace {

const char* const manifests[] = {"zorvaconfigremote.json", "zorvafile.json",
                                 "zorvamodremote1.json"};

class SignedRelease : public testing::Test, protected ServedRelease {
protected:
    void SetUp() override {
        configureClient();
        fs::copy_file(key.publicKeyFile(), installRoot / "zorvakey.pub");
        publishArchive("maps.7z", {{"maps/harbour.map", "first map"}});
        publishRelease("serial=5");
    }

    // The three manifests, each signed with the same statement.
    void publishRelease(const std::string& statement, bool statesContent = true) {
        const fs::path archive = releaseDir / "maps.7z";
        publishManifests(statesContent ? R"([{"modPakNum":1,"name":"maps.7z","size":)" +
                                             std::to_string(fs::file_size(archive)) +
                                             R"(,"sha256":")" + sha256Of(archive) + R"("}])"
                                       : R"([{"modPakNum":1,"name":"maps.7z"}])");
        for (const char* name : manifests)
            key.signFile(releaseDir / name, statement);
    }

    bool askedFor(const std::string& name) const { return requested("GET /" + name + " "); }

    SigningKey key;
};

TEST_F(SignedRelease, IsAppliedAndItsSerialRecorded) {
    const ProgramResult run = update();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(linesOf(run.out).back(), allSet);
    EXPECT_EQ(readFile(installRoot / "maps" / "harbour.map"), "first map");
    EXPECT_EQ(readFile(installRoot / "zorvaserial.json"), R"({"serial":5})");
    for (const char* name : manifests) {
        EXPECT_TRUE(askedFor(std::string(name) + ".minisig")) << name;
        EXPECT_FALSE(exists(std::string(name) + ".minisig")) << name;
    }
}

TEST_F(SignedRelease, ClientWithoutTheKeyUpdatesAsBefore) {
    fs::remove(installRoot / "zorvakey.pub");
    const ProgramResult run = update();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(readFile(installRoot / "maps" / "harbour.map"), "first map");
    EXPECT_FALSE(exists("zorvaserial.json"));
    for (const char* name : manifests)
        EXPECT_FALSE(askedFor(std::string(name) + ".minisig")) << name;
}

TEST_F(SignedRelease, EveryBreachIsRefusedBeforeAnyModPakIsFetched) {
    const SigningKey otherKey;
    const std::string trustedId = keyIdText(parsePublicKey(key.publicKeyText()).keyId);
    const std::string otherId = keyIdText(parsePublicKey(otherKey.publicKeyText()).keyId);
    const struct {
        std::string what;
        std::function<void()> breach;
        std::string message;
    } cases[] = {
        {"unsigned", [&] { fs::remove(releaseDir / "zorvafile.json.minisig"); },
         "Unable to fetch the signature of zorvafile.json: Download failed for " + server.url() +
             "zorvafile.json.minisig: HTTP response code said error"},
        {"signed by another key",
         [&] { otherKey.signFile(releaseDir / "zorvaconfigremote.json", "serial=5"); },
         "Signature of zorvaconfigremote.json is by key " + otherId + ", not by the trusted key " +
             trustedId},
        {"changed after signing",
         [&] { publish("zorvamodremote1.json", R"([{"modPakNum":1,"name":"maps.7z"}])"); },
         "Signature of zorvamodremote1.json does not match it"},
        {"older than one seen",
         [&] { writeFile(installRoot / "zorvaserial.json", R"({"serial":9})"); },
         "Release refused: zorvaconfigremote.json has serial 5, lower than 9 seen before"},
        {"expired", [&] { publishRelease("serial=5 expires=2020-01-01T00:00:00Z"); },
         "Release refused: the statement of zorvaconfigremote.json expired at "
         "2020-01-01T00:00:00Z"},
        {"mixed from two releases",
         [&] { key.signFile(releaseDir / "zorvafile.json", "serial=6"); },
         "Release refused: zorvaconfigremote.json has serial 5, zorvafile.json 6"},
        {"a modpak left unchecked", [&] { publishRelease("serial=5", false); },
         "Release refused: modpak maps.7z states no size and sha256"},
        // Every byte served is signed by the operator: the empty file list, with its own
        // signature, would pass for a modpak list that publishes nothing, and leave
        // clients behind.
        {"the file list served as the modpak list",
         [&] {
             for (const std::string end : {"", ".minisig"})
                 writeFile(releaseDir / ("zorvamodremote1.json" + end),
                           readFile(releaseDir / ("zorvafile.json" + end)));
         },
         "Release refused: the statement of zorvamodremote1.json is for zorvafile.json"},
        {"a statement naming no file",
         [&] { writeFile(releaseDir / "zorvafile.json.minisig", key.sign("[]", "serial=5")); },
         "Release refused: the statement of zorvafile.json names no file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        publishRelease("serial=5");
        writeFile(installRoot / "zorvaserial.json", R"({"serial":5})");
        c.breach();
        const std::string serialBefore = readFile(installRoot / "zorvaserial.json");
        const std::size_t requestsBefore = server.requests().size();
        const ProgramResult refused = update();
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(linesOf(refused.out).back(), c.message);
        EXPECT_FALSE(exists("zorvamodlocal.json"));
        EXPECT_FALSE(exists("maps"));
        EXPECT_EQ(readFile(installRoot / "zorvaserial.json"), serialBefore);
        const std::vector<std::string> requests = server.requests();
        for (std::size_t i = requestsBefore; i < requests.size(); ++i)
            EXPECT_EQ(requests[i].rfind("GET /maps.7z ", 0), std::string::npos) << requests[i];
    }
}

// The twin of the expired release: a statement that expires in the last second an RFC 3339
// time can name.
TEST_F(SignedRelease, ExpiringAtTheEndOfYear9999IsApplied) {
    publishRelease("serial=5 expires=9999-12-31T23:59:59Z");
    const ProgramResult run = update();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(linesOf(run.out).back(), allSet);
    EXPECT_EQ(readFile(installRoot / "maps" / "harbour.map"), "first map");
}

// A record of the serial that holds none stops the run, naming the record and the two ways
// out, and is left as it is; a sound record of an older release lets the release through.
TEST_F(SignedRelease, DamagedSerialRecordIsToldWithTheWayOut) {
    const std::string damaged =
        "The record of the newest release accepted is damaged: " +
        (installRoot / "zorvaserial.json").string() +
        ". Restore it, or delete it to accept the release the server publishes now.";
    const struct {
        std::string what;
        std::string record;
        std::string lastLine;
        int exitCode;
    } cases[] = {
        {"not JSON", "\x7f\x01ELF", damaged, 1},
        {"no serial", R"({"applied":5})", damaged, 1},
        {"a serial that is not a number", R"({"serial":"5"})", damaged, 1},
        {"a negative serial", R"({"serial":-5})", damaged, 1},
        {"a serial beyond 64 bits", R"({"serial":18446744073709551616})", damaged, 1},
        {"a sound record of an older release", R"({"serial":4})", allSet, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(installRoot / "maps");
        fs::remove(installRoot / "zorvamodlocal.json");
        writeFile(installRoot / "zorvaserial.json", c.record);
        const ProgramResult run = update();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_EQ(linesOf(run.out).back(), c.lastLine);
        EXPECT_EQ(exists("maps"), c.exitCode == 0);
        EXPECT_EQ(readFile(installRoot / "zorvaserial.json"),
                  c.exitCode == 0 ? R"({"serial":5})" : c.record);
    }
}

// What support needs from a signed run's log: the run's id on each of its lines, the system
// and the absolute root at the start (the run is started in the root's parent with a relative
// root), the key, serial and earliest expiry once the release is accepted, and the modpak's
// name and size once it is applied.
TEST_F(SignedRelease, ItsLogTellsSupportTheKeySerialExpiryAndEachModPak) {
    publishRelease("serial=7 expires=2090-01-01T00:00:00Z");
    key.signFile(releaseDir / "zorvafile.json", "serial=7 expires=2080-06-30T12:00:00Z");
    const ProgramResult run =
        runProgram(updaterProgram(), {"--headless", "--root", installRoot.filename().string()},
                   installRoot.parent_path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    const std::string stamp = "####-##-##T##:##:##Z ";
    std::vector<std::string> notes;
    std::string runId;
    for (const std::string& line : linesOf(readFile(installRoot / "zorvaupdater.log"))) {
        ASSERT_GT(line.size(), stamp.size() + 7) << line;
        EXPECT_TRUE(hasShape(line.substr(0, stamp.size()), stamp)) << line;
        const std::string id = line.substr(stamp.size(), 6);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << line;
        EXPECT_EQ(runId.empty() ? id : runId, id) << "one id for the whole run";
        runId = id;
        notes.push_back(line.substr(stamp.size() + 7));
    }
    ASSERT_FALSE(notes.empty());
    const std::string start =
        "Zorva Updater 3.0 starts a headless run in " + installRoot.string() + " (system: ";
    EXPECT_EQ(notes.front().substr(0, start.size()), start);
    EXPECT_GT(notes.front().size(), start.size() + 1) << "names the system";
    EXPECT_EQ(notes.front().back(), ')');

    const auto noted = [&notes](const std::string& prefix) {
        return std::find_if(notes.begin(), notes.end(), [&prefix](const std::string& note) {
            return note.rfind(prefix, 0) == 0;
        });
    };
    const std::string keyId = keyIdText(parsePublicKey(key.publicKeyText()).keyId);
    EXPECT_NE(
        noted("Release signed with key " + keyId + ", serial 7, expires " + "2080-06-30T12:00:00Z"),
        notes.end());
    const auto applied = noted(
        "Modpak 1, maps.7z, applied: " + groupedThousands(fs::file_size(releaseDir / "maps.7z")) +
        " bytes in ");
    ASSERT_NE(applied, notes.end());
    EXPECT_EQ(applied->substr(applied->size() - 5), " MB/s") << *applied;
    ASSERT_NE(applied + 1, notes.end());
    EXPECT_EQ(*(applied + 1), "[2/2] Applied modpak 1");
}

// The twin: a release whose statements set no expiry says so.
TEST_F(SignedRelease, ItsLogSaysWhenTheReleaseNeverExpires) {
    const ProgramResult run = update();
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string keyId = keyIdText(parsePublicKey(key.publicKeyText()).keyId);
    EXPECT_NE(readFile(installRoot / "zorvaupdater.log")
                  .find(" Release signed with key " + keyId + ", serial 5, no expiry\n"),
              std::string::npos);
}

} // namespace
} // namespace zorva::test
