// Whole headless runs of the built program against a release served on 127.0.0.1.
#include "program_texts.h"
#include "served_release.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace zorva::test {
namespace {

// Joins blocks of expected lines in order, so that a test can put the steps of several modpaks
// between the opening and closing lines.
Lines concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Each test starts with a served release and an installation that has only its configuration. The
// default manifests leave nothing to apply, so a test publishes its own versions over them before
// it calls update().
class HeadlessRun : public testing::Test, protected ServedRelease {
protected:
    // The configuration is deliberately not in the form the updater writes: it has spacing, a
    // fractional version and an unknown key. The first test checks what the rewrite makes of it.
    void SetUp() override {
        writeFile(installRoot / "zorvaconfig.json",
                  "{\n  \"os\": \"linux\",\n  \"url\": \"" + server.url() +
                      "\",\n  \"zorvaVersion\": 2.5, \"extra\": true\n}\n");
        publishManifests();
    }

    // Looks at the last extension only, so two.bin.part counts but two.bin.part.resume does not.
    bool anyPartFileLeft() const {
        for (const auto& entry : fs::recursive_directory_iterator(installRoot))
            if (entry.path().extension() == ".part")
                return true;
        return false;
    }
};

TEST_F(HeadlessRun, AppliesEveryPendingModPakAndThenHasNothingToDo) {
    publishArchive("seven.7z", {{"data/a.txt", "new a"}, {"maps/deep/x.map", "map"}});
    publish("nine.bin", "single file modpak");
    publish("zorvamodremote1.json",
            R"([{"modPakNum":7,"name":"seven.7z"},{"modPakNum":9,"name":"nine.bin"}])");
    // These are the paths to remove before the modpak of the same number is applied. The data
    // folder is listed for modpak 7, which also unpacks data/a.txt, so the order shows: removing
    // after unpacking would lose the new file.
    publish("zorvafile.json", R"([{"modPakNum":7,"name":"data","isDirectory":true},
                                  {"modPakNum":9,"name":"old.txt","isDirectory":false}])");
    writeFile(installRoot / "data" / "stale.txt", "removed with its directory");
    writeFile(installRoot / "old.txt", "removed before modpak 9");

    const ProgramResult first = update();
    EXPECT_EQ(first.exitCode, 0) << first.err;
    // Each modpak takes two steps, so two modpaks give a total of 4; modpak 7 counts from 0 and
    // modpak 9 from 2.
    EXPECT_EQ(
        linesOf(first.out),
        concat(
            {{welcome, "[0/4] Starting"}, modPakSteps(7, 0, 4), modPakSteps(9, 2, 4), {allSet}}));
    EXPECT_EQ(first.err, "");

    // The rewrite has a fixed key order, drops the unknown key and raises version 2.5 to 3, while
    // url and os keep their values.
    EXPECT_EQ(readFile(installRoot / "zorvaconfig.json"),
              R"({"zorvaVersion":3,"url":")" + server.url() + R"(","os":"linux"})");
    EXPECT_EQ(readFile(installRoot / "zorvamodlocal.json"),
              R"([{"modPakNum":7,"name":"seven.7z"},{"modPakNum":9,"name":"nine.bin"}])");
    EXPECT_EQ(readFile(installRoot / "data" / "a.txt"), "new a");
    EXPECT_EQ(readFile(installRoot / "maps" / "deep" / "x.map"), "map");
    EXPECT_EQ(readFile(installRoot / "nine.bin"), "single file modpak");
    EXPECT_FALSE(exists("data/stale.txt"));
    EXPECT_FALSE(exists("old.txt"));
    // An archive is gone once it is unpacked, whereas nine.bin stays because the file is itself
    // the content.
    EXPECT_FALSE(exists("seven.7z"));
    for (const char* manifest :
         {"zorvaconfigremote.json", "zorvafile.json", "zorvamodremote1.json"})
        EXPECT_FALSE(exists(manifest)) << manifest;
    EXPECT_FALSE(anyPartFileLeft());

    // The record now names both published modpaks, so the second run finds nothing pending and
    // prints no step lines.
    const ProgramResult second = update();
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(linesOf(second.out), (Lines{welcome, upToDate}));
    EXPECT_FALSE(exists("zorvafile.json"));
}

TEST_F(HeadlessRun, SourceDirectoryReplacesTheServer) {
    publish("one.bin", "from the folder");
    publish("zorvamodremote1.json", R"([{"modPakNum":1,"name":"one.bin"}])");
    // With an empty url, the run can get its files only from the folder; the empty request log
    // confirms that the server was not used.
    writeFile(installRoot / "zorvaconfig.json", R"({"os":"","url":"","zorvaVersion":3})");

    const ProgramResult result = update({"--source-dir", releaseDir.string()});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(readFile(installRoot / "one.bin"), "from the folder");
    EXPECT_TRUE(server.requests().empty());
}

// The version is kept as text and pasted unquoted into the JSON, which allows numbers that no
// integer type here could hold.
struct VersionCase {
    std::string remoteVersion;
    bool accepted;
};

// HeadlessRun already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UpdaterVersionGate : public HeadlessRun, public testing::WithParamInterface<VersionCase> {};

TEST_P(UpdaterVersionGate, ComparesIntegerParts) {
    publish("zorvaconfigremote.json",
            R"({"os":"","url":"","zorvaVersion":)" + GetParam().remoteVersion + "}");
    const ProgramResult result = update();
    if (GetParam().accepted) {
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(linesOf(result.out), (Lines{welcome, upToDate}));
    } else {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(linesOf(result.out), (Lines{welcome, outdated}));
        // A refused run ends at the version check: the remote configuration it compared is still
        // there, and no list of files to remove is left behind.
        EXPECT_TRUE(exists("zorvaconfigremote.json"));
        EXPECT_FALSE(exists("zorvafile.json"));
    }
}

// Only the integer part counts and it must equal 3: 3.99 is cut to 3 and passes, 2.9 is cut to 2
// and fails, and a higher version is refused like a lower one. The last value exceeds 64 bits and
// must still give the outdated message, not a number-conversion error.
INSTANTIATE_TEST_SUITE_P(Versions, UpdaterVersionGate,
                         testing::Values(VersionCase{"3", true}, VersionCase{"3.5", true},
                                         VersionCase{"3.99", true}, VersionCase{"2", false},
                                         VersionCase{"2.9", false}, VersionCase{"4", false},
                                         VersionCase{"10", false},
                                         VersionCase{"99999999999999999999", false}));

struct DocumentFault {
    std::string file;
    std::string content;
    std::string message;
};

class BrokenManifests : public HeadlessRun, public testing::WithParamInterface<DocumentFault> {};

// Only one document is replaced and the others stay valid, so the message must come from that one.
// The output has no Starting line, which means the fault is found before any modpak is begun.
TEST_P(BrokenManifests, EndTheRunWithTheirMessage) {
    publish(GetParam().file, GetParam().content);
    const ProgramResult result = update();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(linesOf(result.out), (Lines{welcome, GetParam().message}));
    EXPECT_FALSE(exists("zorvamodlocal.json"));
}

// One bad entry spoils the whole list, even after a valid one. A quoted number is not accepted as
// an integer, and 2147483648 is 2^31, one more than a 32-bit int can hold.
INSTANTIATE_TEST_SUITE_P(
    Documents, BrokenManifests,
    testing::Values(
        DocumentFault{"zorvaconfigremote.json", R"({"zorvaVersion":3})",
                      "Missing string field: os"},
        DocumentFault{"zorvaconfigremote.json", R"({"os":"","url":""})",
                      "Missing numeric field: zorvaVersion"},
        DocumentFault{"zorvamodremote1.json", R"([{"modPakNum":1,"name":"a"},{"modPakNum":2}])",
                      "Missing string field: name"},
        DocumentFault{"zorvamodremote1.json", R"([{"modPakNum":"1","name":"a"}])",
                      "Missing integer field: modPakNum"},
        DocumentFault{"zorvamodremote1.json", R"([{"modPakNum":2147483648,"name":"a"}])",
                      "stoi argument out of range"},
        DocumentFault{"zorvafile.json", R"([{"modPakNum":1,"name":"a","isDirectory":"true"}])",
                      "Missing boolean field: isDirectory"}));

TEST_F(HeadlessRun, MissingPublishedFileNamesItsAddress) {
    std::filesystem::remove(releaseDir / "zorvafile.json");
    const ProgramResult result = update();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(linesOf(result.out),
              (Lines{welcome, "Download failed for " + server.url() +
                                  "zorvafile.json: HTTP response code said error"}));
    EXPECT_TRUE(exists("zorvaconfigremote.json"));
}

TEST_F(HeadlessRun, FailedDownloadKeepsEarlierModPaksAndTheNextRunResumes) {
    publish("one.bin", "1");
    publish("three.bin", "3");
    publish("zorvamodremote1.json", R"([{"modPakNum":1,"name":"one.bin"},
        {"modPakNum":2,"name":"two.bin"},{"modPakNum":3,"name":"three.bin"}])");

    const ProgramResult failed = update();
    EXPECT_EQ(failed.exitCode, 1);
    // Three modpaks make six steps. Modpak 1 uses the first two, and the failure comes at step 3,
    // the fetch of modpak 2.
    const Lines expected = concat(
        {{welcome, "[0/6] Starting"},
         modPakSteps(1, 0, 6),
         {"[2/6] Preparing modpak 2", "[3/6] Fetching modpak 2",
          "Download failed for " + server.url() + "two.bin: HTTP response code said error"}});
    EXPECT_EQ(linesOf(failed.out), expected);
    // The record is written as modpaks complete, not at the end of the run; that is what lets the
    // next run skip modpak 1.
    EXPECT_EQ(readFile(installRoot / "zorvamodlocal.json"),
              R"([{"modPakNum":1,"name":"one.bin"}])");
    EXPECT_TRUE(exists("zorvafile.json"));
    EXPECT_TRUE(exists("zorvamodremote1.json"));
    EXPECT_FALSE(anyPartFileLeft());

    publish("two.bin", "2");
    const ProgramResult resumed = update();
    EXPECT_EQ(resumed.exitCode, 0);
    // Steps are counted over the pending modpaks only, so the total falls from 6 to 4 and modpak 2
    // starts at 0.
    EXPECT_EQ(
        linesOf(resumed.out),
        concat(
            {{welcome, "[0/4] Starting"}, modPakSteps(2, 0, 4), modPakSteps(3, 2, 4), {allSet}}));
}

// The entry states no size or SHA-256, so the shortened file passes the download and the damage
// shows only at the applying step.
TEST_F(HeadlessRun, DamagedArchiveIsNotRecorded) {
    publishArchive("good.7z", {{"readme.txt", std::string(4096, 'r')}});
    std::string bytes = readFile(releaseDir / "good.7z");
    // A 7-Zip archive keeps its index at the end, so cutting off the second half removes what is
    // needed to read the entries.
    bytes.resize(bytes.size() / 2);
    publish("bad.7z", bytes);
    publish("zorvamodremote1.json", R"([{"modPakNum":1,"name":"bad.7z"}])");

    const ProgramResult result = update();
    EXPECT_EQ(result.exitCode, 1);
    const Lines lines = linesOf(result.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "[1/2] Applying modpak 1");
    EXPECT_EQ(lines.back(), "Unable to read archive entry: Damaged 7-Zip archive");
    EXPECT_FALSE(exists("zorvamodlocal.json"));
    EXPECT_TRUE(exists("bad.7z"));
}

// A modpak that arrived checked against the size and SHA-256 its entry states, and that
// could not be unpacked (a folder with a file in it stands where an entry goes), waits in the
// updater's folder; the next run unpacks it from there, without asking the server again, when
// it still matches. One that no longer matches, or that states nothing, is downloaded again.
TEST_F(HeadlessRun, ACheckedArchiveThatFailedToUnpackIsKeptForTheNextRun) {
    const std::string sea(5000, 's');
    publishArchive("maps.7z", {{"maps/harbour.map", "first map"}, {"maps/sea.map", sea}});
    const fs::path archive = releaseDir / "maps.7z";
    const std::string stated = R"([{"modPakNum":1,"name":"maps.7z","size":)" +
                               std::to_string(fs::file_size(archive)) + R"(,"sha256":")" +
                               sha256Of(archive) + R"("}])";
    const fs::path kept = installRoot / "zorvaupdater.next" / "maps.7z";
    // A non-empty folder where the archive has a file makes unpacking fail although the archive
    // itself is sound.
    const fs::path blocker = installRoot / "maps" / "harbour.map";
    const struct {
        const char* what;
        std::string modPaks;
        std::function<void()> change;
        int requests; // of the second run
    } rows[] = {
        {"kept as it arrived", stated, [] {}, 0},
        {"changed since", stated,
         [&] {
             // Flipping one bit leaves the size as stated, so only the SHA-256 can reveal the
             // change.
             std::string bytes = readFile(kept);
             bytes.back() = static_cast<char>(bytes.back() ^ 1);
             writeFile(kept, bytes);
         },
         1},
        {"stating nothing", R"([{"modPakNum":1,"name":"maps.7z"}])", [] {}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one installation. Without clearing the record, the later rows would find
        // modpak 1 already applied and never reach the unpacking.
        fs::remove_all(installRoot / "maps");
        fs::remove(installRoot / "zorvamodlocal.json");
        publish("zorvamodremote1.json", row.modPaks);
        writeFile(blocker / "in the way.txt", "x");

        const ProgramResult failed = update();
        ASSERT_EQ(failed.exitCode, 1) << failed.out;
        EXPECT_EQ(fs::exists(kept), row.modPaks == stated);
        fs::remove_all(blocker);
        // The change has to wait until here, because the kept archive exists only after the failed
        // run.
        row.change();
        const auto asked = [this] {
            const std::vector<std::string> requests = server.requests();
            return std::count_if(requests.begin(), requests.end(), [](const std::string& request) {
                return request.rfind("GET /maps.7z ", 0) == 0;
            });
        };
        // The server's log grows over all runs and rows, so the second run's requests are the
        // difference between two counts.
        const auto askedBefore = asked();

        const ProgramResult applied = update();
        ASSERT_EQ(applied.exitCode, 0) << applied.out;
        EXPECT_EQ(asked() - askedBefore, row.requests);
        EXPECT_EQ(readFile(installRoot / "maps" / "harbour.map"), "first map");
        EXPECT_EQ(readFile(installRoot / "maps" / "sea.map"), sea);
        EXPECT_FALSE(exists("zorvaupdater.next"));
        EXPECT_FALSE(exists("maps.7z"));
    }
}

TEST_F(HeadlessRun, HostileNamesNeverReachOutsideTheRoot) {
    writeFile(scratch / "canary.txt", "alive");
    // Three ways to reach too far when removing: a parent path written with a backslash, an empty
    // name, which joined to the root is the root itself, and an absolute path, which would replace
    // the root when joined.
    publish("zorvafile.json", R"([{"modPakNum":1,"name":"..\\canary.txt","isDirectory":false},
        {"modPakNum":1,"name":"","isDirectory":true},
        {"modPakNum":1,"name":")" +
                                  (scratch / "canary.txt").string() + R"(","isDirectory":false}])");
    publishArchive("escape.7z", {{"inside.txt", "in"}});
    publish("zorvamodremote1.json",
            R"([{"modPakNum":1,"name":"escape.7z"},{"modPakNum":2,"name":"../canary.txt"}])");

    // Bad names in the removal list do not end the run: modpak 1 is still applied and leaves
    // inside.txt. A modpak whose own name leads outside does end it, so modpak 2 gives the last
    // line.
    const ProgramResult result = update();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(linesOf(result.out).back(),
              "Blocked modpak outside installation root: ../canary.txt");
    EXPECT_EQ(readFile(scratch / "canary.txt"), "alive");
    EXPECT_EQ(readFile(installRoot / "inside.txt"), "in");
    // Guards against the empty directory name having been taken as the installation folder itself.
    EXPECT_TRUE(fs::exists(installRoot));
}

} // namespace
} // namespace zorva::test
