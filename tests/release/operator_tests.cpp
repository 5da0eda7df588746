// The operator's mistakes that hurt players, each found by the release tool's check of the
// folder and of the release the server serves; and the operator's whole path from a folder
// of modpaks to a served release that clients take.
#include "commands.h"
#include "loopback_server.h"
#include "manifest.h"
#include "release_keys.h"
#include "served_release.h"
#include "signing_key.h"
#include "test_archives.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>

namespace zorva::test {
namespace {

// Runs the release tool as an operator would and checks what it says about mistakes and about a
// release done properly. OperatorMistakes keeps a signed previous release and a signed new one; a
// case breaks the new one, usually hashes and signs it again so that the mistake is the remaining
// fault, and checks it as a folder and through a loopback server. OperatorPath goes through build,
// index, sign, check and publish with real key files, and lets the updater program take the
// result. In both, changes to modpaks come before hashing, and hashing before signing, because
// each step covers the bytes left by the one before.
const fs::path tool = ZORVA_RELEASE_TOOL;
const char* const manifests[] = {"zorvaconfigremote.json", "zorvafile.json",
                                 "zorvamodremote1.json"};
// Far enough ahead that no warning about expiry mixes into cases that concern something else.
const std::string farExpiry = "expires=2099-01-01T00:00:00Z";

bool hasLineStarting(const std::string& output, const std::string& start) {
    // Matches at the start of a line only, so expected texts may stop before a part that varies,
    // such as a time of expiry.
    for (const std::string& line : linesOf(output))
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

// A single-file modpak is stored as it is, which the check always tells.
const std::string notesStored = "warning: notes.txt: clients store this file as it is, not "
                                "unpacked: they unpack only names ending in \".7z\" exactly "
                                "(modpak 5)";

bool hasFindings(const std::string& output) {
    // The known warning is excused only as a whole line, its "(modpak 5)" included. The same
    // warning about another file or number counts as a finding.
    for (const std::string& line : linesOf(output))
        if ((line.rfind("warning: ", 0) == 0 && line != notesStored) ||
            line.rfind("error: ", 0) == 0)
            return true;
    return false;
}

// The previous release (modpaks 4 and 5, serial 3) and the new one, which adds modpak 6
// (serial 4), in folders and served side by side.
class OperatorMistakes : public testing::Test {
protected:
    void SetUp() override {
        // The table test calls SetUp before each case, so both folders are emptied first and no
        // file or signature of the last case survives.
        for (const TempDir* folder : {&previous, &release})
            for (const fs::directory_entry& entry : fs::directory_iterator(folder->path()))
                fs::remove_all(entry.path());
        writeFile(previous / "zorvaconfigremote.json",
                  R"({"os":"linux","url":"","zorvaVersion":3})");
        writeFile(previous / "zorvafile.json", "[]");
        // maps.7z is unpacked and notes.txt stored as it is, so the cases have a modpak of both
        // kinds to damage.
        writeArchive(previous / "maps.7z", {fileItem("maps/harbour.map", "harbour")});
        writeFile(previous / "notes.txt", "notes");
        list(previous.path(),
             R"({"modPakNum":4,"name":"maps.7z"},{"modPakNum":5,"name":"notes.txt"})");
        signAll(previous.path(), "serial=3 " + farExpiry);
        // The new release starts as a copy of the previous one, so modpaks 4 and 5 have the same
        // bytes, names and numbers in both.
        fs::copy(previous.path(), release.path(), fs::copy_options::recursive);
        writeArchive(release / "more.7z", {fileItem("maps/more.map", "more")});
        list(release.path(),
             R"({"modPakNum":4,"name":"maps.7z"},{"modPakNum":5,"name":"notes.txt"},)"
             R"({"modPakNum":6,"name":"more.7z"})");
        // Also replaces the signatures copied along with serial 3, so that the three manifests
        // agree on serial 4.
        signAll(release.path(), "serial=4 " + farExpiry);
    }

    // Writes the entries without their sizes and digests and lets hashRelease fill them in, so the
    // modpak files named must already be in the folder.
    void list(const fs::path& folder, const std::string& entries) const {
        writeFile(folder / "zorvamodremote1.json", "[" + entries + "]");
        hashRelease(folder);
    }
    // Has to be the last step after a change to a manifest, since a signature covers the bytes as
    // they are at that moment.
    void signAll(const fs::path& folder, const std::string& statement) const {
        for (const char* name : manifests)
            key.signFile(folder / name, statement);
    }

    // Takes folder paths or URLs alike, because the tool accepts either for both releases. The
    // trailing underscores keep the parameters apart from the members release and previous.
    ProgramResult check(const std::string& release_, const std::string& previous_) const {
        return runProgram(tool, {"check", release_, "--previous", previous_, "--key",
                                 key.publicKeyFile().string()});
    }
    ProgramResult checkFolder() const {
        return check(release.path().string(), previous.path().string());
    }
    ProgramResult checkServed() const {
        // Old copies are deleted first, because copying over them would keep files that a case has
        // removed or renamed.
        fs::remove_all(served / "previous");
        fs::remove_all(served / "release");
        fs::copy(previous.path(), served / "previous", fs::copy_options::recursive);
        fs::copy(release.path(), served / "release", fs::copy_options::recursive);
        return check(server.url() + "release/", server.url() + "previous/");
    }

    const SigningKey key;
    TempDir previous;
    TempDir release;
    TempDir served;
    // Needs the path of served at construction, so it stays declared after it. It is also
    // destroyed first, before its folder goes.
    LoopbackServer server{served.path()};
};

TEST_F(OperatorMistakes, EachMistakeIsOneFindingInTheFolderAndAsServed) {
    // Gives modpak 6 another file name and updates list and signatures to match. The bytes stay
    // those of a real archive, so the name alone decides whether clients unpack it.
    const auto rename = [&](const std::string& to) {
        fs::rename(release / "more.7z", release / to);
        list(release.path(),
             R"({"modPakNum":4,"name":"maps.7z"},{"modPakNum":5,"name":"notes.txt"},)"
             R"({"modPakNum":6,"name":")" +
                 to + R"("})");
        signAll(release.path(), "serial=4 " + farExpiry);
    };
    // Takes the time when the case runs and not when the table is built. Thirteen hours are 46800
    // seconds, near enough to the end for the check to warn.
    const auto soon = [] {
        const std::time_t now = std::time(nullptr);
        return "expires=" + rfc3339Text(static_cast<std::int64_t>(now) + std::int64_t{13} * 3600);
    };
    // Each case is run twice, so a row gives the folder's finding and, where the wording differs,
    // the served one. An empty served text means the same line is expected; rows that expect exit
    // code 0 spell it out to reach the last field. Warnings leave the exit code at 0, errors make
    // it 1.
    const struct {
        std::string what;
        std::function<void()> breakIt;
        std::string line;     // the start of the finding's line
        std::string served{}; // as served, when it differs; "-" when the server cannot show it
        int exitCode = 1;
    } cases[] = {
        {"re-signed without raising the serial",
         [&] { signAll(release.path(), "serial=3 " + farExpiry); },
         "error: zorvamodremote1.json: serial 3 is the previous release's too: raise it"},
        {"signed with a lower serial", [&] { signAll(release.path(), "serial=2 " + farExpiry); },
         "error: zorvamodremote1.json: serial 2 is lower than the previous release's 3"},
        {"bytes changed under the same number and name",
         [&] {
             // Hashing and signing again makes the new release consistent in itself, so the change
             // can be seen only by comparing it with the previous release.
             writeFile(release / "notes.txt", "notes, corrected");
             hashRelease(release.path());
             signAll(release.path(), "serial=4 " + farExpiry);
         },
         "error: notes.txt: its bytes changed since the previous release under the same number "
         "and name: clients that applied it never get the change; publish it under a new number "
         "(modpak 5)"},
        {"number reused with another name",
         [&] {
             // Moves the file as well, so that readme.txt exists and the conflict over number 5 is
             // the error. Modpak 6 can be left out because the previous release never had it.
             fs::rename(release / "notes.txt", release / "readme.txt");
             list(release.path(), R"({"modPakNum":4,"name":"maps.7z"},)"
                                  R"({"modPakNum":5,"name":"readme.txt"})");
             signAll(release.path(), "serial=4 " + farExpiry);
         },
         "error: readme.txt: number 5 was notes.txt in the previous release"},
        {"name reused under a new number",
         [&] {
             // The same file is listed under 4 and 7 with the same bytes. Nobody loses anything,
             // hence a warning: a fresh client merely downloads it twice.
             list(release.path(),
                  R"({"modPakNum":4,"name":"maps.7z"},{"modPakNum":5,"name":"notes.txt"},)"
                  R"({"modPakNum":7,"name":"maps.7z"})");
             signAll(release.path(), "serial=4 " + farExpiry);
         },
         "warning: maps.7z: also listed as modpak 4, as in the previous release: a fresh client "
         "downloads both (modpak 7)",
         "", 0},
        {"entry removed",
         [&] {
             // Deletes the file together with its entry, or it would also be reported as a file
             // that no manifest names.
             fs::remove(release / "notes.txt");
             list(release.path(),
                  R"({"modPakNum":4,"name":"maps.7z"},{"modPakNum":6,"name":"more.7z"})");
             signAll(release.path(), "serial=4 " + farExpiry);
         },
         "error: notes.txt: removed since the previous release: clients that applied it keep "
         "its files, a fresh client never gets them, and removals would take them from every "
         "player; keep it in the list, or list its replacement under its name and a new number "
         "(modpak 5)"},
        {"entry replaced under its name and a new number",
         [&] {
             // The accepted way to correct a modpak: the bytes change, the name stays and the
             // number goes from 5 to 7, so clients that applied 5 still see something new.
             writeFile(release / "notes.txt", "notes, corrected");
             list(release.path(),
                  R"({"modPakNum":4,"name":"maps.7z"},{"modPakNum":6,"name":"more.7z"},)"
                  R"({"modPakNum":7,"name":"notes.txt"})");
             signAll(release.path(), "serial=4 " + farExpiry);
         },
         "sound", "", 0},
        {"every earlier modpak dropped and its files removed, as built from a folder holding only "
         "the new modpak",
         [&] {
             fs::remove(release / "maps.7z");
             fs::remove(release / "notes.txt");
             list(release.path(), R"({"modPakNum":6,"name":"more.7z"})");
             // The removals carry number 6 and so run before modpak 6, taking the files that
             // modpaks 4 and 5 left. The tool must report the dropped modpaks even though the file
             // list tidies up after them.
             writeFile(release / "zorvafile.json",
                       R"([{"modPakNum":6,"name":"maps/harbour.map","isDirectory":false},)"
                       R"({"modPakNum":6,"name":"notes.txt","isDirectory":false}])");
             signAll(release.path(), "serial=4 " + farExpiry);
         },
         "error: maps.7z: removed since the previous release: clients that applied it keep its "
         "files"},
        {"removal taking a file of a modpak still offered",
         [&] {
             // Modpak 5 writes notes.txt, the removal under number 6 deletes it, and modpak 6
             // holds only maps/more.map, so nothing puts the file back.
             writeFile(release / "zorvafile.json",
                       R"([{"modPakNum":6,"name":"notes.txt","isDirectory":false}])");
             signAll(release.path(), "serial=4 " + farExpiry);
         },
         "error: notes.txt: the file list's removal of notes.txt takes away 1 file of this modpak "
         "for good (notes.txt): every player loses files of a modpak the release still offers "
         "(modpak 5)"},
        {"removal taking a directory of a modpak still offered",
         [&] {
             // The directory holds maps/harbour.map when the removal runs. maps/more.map is
             // written by modpak 6 after that and survives, so the finding counts 1 file and not
             // 2.
             writeFile(release / "zorvafile.json",
                       R"([{"modPakNum":6,"name":"maps","isDirectory":true}])");
             signAll(release.path(), "serial=4 " + farExpiry);
         },
         "error: maps.7z: the file list's removal of maps/ takes away 1 file of this modpak for "
         "good (maps/harbour.map): every player loses files of a modpak the release still offers "
         "(modpak 4)"},
        {"removal of a file that a later modpak writes again",
         [&] {
             // With this archive modpak 6 writes maps/harbour.map again after the removal under
             // the same number, so no player ends up without the file and the check finds no
             // fault.
             writeArchive(release / "more.7z", {fileItem("maps/more.map", "more"),
                                                fileItem("maps/harbour.map", "harbour, new")});
             writeFile(release / "zorvafile.json",
                       R"([{"modPakNum":6,"name":"maps/harbour.map","isDirectory":false}])");
             hashRelease(release.path());
             signAll(release.path(), "serial=4 " + farExpiry);
         },
         "sound", "", 0},
        {"zip archive", [&] { rename("maps.zip"); },
         "warning: maps.zip: clients store this file as it is, not unpacked: they unpack only "
         "names ending in \".7z\" exactly, and this one ends in \".zip\" (modpak 6)",
         "", 0},
        {"upper-case 7z", [&] { rename("MAPS2.7Z"); },
         "warning: MAPS2.7Z: clients store this file as it is, not unpacked: they unpack only "
         "names ending in \".7z\" exactly, and this one ends in \".7Z\" (modpak 6)",
         "", 0},
        {"rar archive", [&] { rename("maps.rar"); },
         "warning: maps.rar: clients store this file as it is, not unpacked", "", 0},
        {"tar archive", [&] { rename("maps.tar"); },
         "warning: maps.tar: clients store this file as it is, not unpacked: they unpack only "
         "names ending in \".7z\" exactly, and this one ends in \".tar\" (modpak 6)",
         "", 0},
        {"gzip-compressed tar archive", [&] { rename("maps.tar.gz"); },
         "warning: maps.tar.gz: clients store this file as it is, not unpacked: they unpack only "
         "names ending in \".7z\" exactly, and this one ends in \".gz\" (modpak 6)",
         "", 0},
        {"file under a name that is no archive's", [&] { rename("maps.dat"); },
         "warning: maps.dat: clients store this file as it is, not unpacked: they unpack only "
         "names ending in \".7z\" exactly (modpak 6)",
         "", 0},
        {"statement expiring in 13 hours", [&] { signAll(release.path(), "serial=4 " + soon()); },
         "warning: zorvaconfigremote.json: the signed statement expires at ", "", 0},
        {"file that no manifest names", [&] { writeFile(release / "more2.7z", "forgotten"); },
         "warning: more2.7z: no manifest names this file: clients never fetch it", "-", 0},
        {"missing name close to a present one",
         [&] { fs::rename(release / "more.7z", release / "More.7z"); },
         "error: more.7z: published file missing: " + (release / "more.7z").string() +
             " (the folder holds More.7z; a slip in the name?) (modpak 6)",
         "error: more.7z: not served: Download failed for " + server.url() +
             "release/more.7z: HTTP response code said error (modpak 6)"},
    };
    // Unbroken, neither check finds anything; each break is then one finding of its own.
    for (const ProgramResult& sound : {checkFolder(), checkServed()}) {
        // Both checks ran on the untouched releases before the loop body starts. Without this
        // baseline, a finding in the cases below could be one that was there from the start.
        EXPECT_EQ(sound.exitCode, 0) << sound.out << sound.err;
        EXPECT_TRUE(hasLineStarting(sound.out, notesStored)) << sound.out;
        EXPECT_FALSE(hasFindings(sound.out)) << sound.out;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores both releases, so each case starts from the sound state and has just its own
        // mistake in it.
        SetUp();
        c.breakIt();
        const ProgramResult inFolder = checkFolder();
        EXPECT_EQ(inFolder.exitCode, c.exitCode) << inFolder.out << inFolder.err;
        EXPECT_TRUE(hasLineStarting(inFolder.out, c.line)) << inFolder.out;
        // Over HTTP the files are fetched by the names in the manifests, so a file that none of
        // them names does not come to light.
        if (c.served == "-")
            continue;
        const ProgramResult asServed = checkServed();
        EXPECT_EQ(asServed.exitCode, c.exitCode) << asServed.out << asServed.err;
        // The prefix has to be found in the served output too, so a mistake that the server's copy
        // still has cannot pass unnoticed there.
        EXPECT_TRUE(hasLineStarting(asServed.out, c.served.empty() ? c.line : c.served))
            << asServed.out;
    }
}

TEST_F(OperatorMistakes, JsonCarriesTheNumberAndTheSummary) {
    // The same mistake as in the table: new bytes under number 5, with list and signatures renewed
    // so that the comparison with the previous release is what finds it.
    writeFile(release / "notes.txt", "notes, corrected");
    hashRelease(release.path());
    signAll(release.path(), "serial=4 " + farExpiry);
    const ProgramResult result =
        runProgram(tool, {"check", release.path().string(), "--previous", previous.path().string(),
                          "--key", key.publicKeyFile().string(), "--json"});
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<std::string> lines = linesOf(result.out);
    // As JSON the number has its own field, so the finding ends without the "(modpak 5)" of the
    // plain output. The whole line is compared, which also fixes the order of the keys.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        R"({"severity":"error","subject":"notes.txt","modPakNum":5,"finding":"its )"
                        R"(bytes changed since the previous release under the same number and )"
                        R"(name: clients that applied it never get the change; publish it under )"
                        R"(a new number"})"),
              lines.end())
        << result.out;
    // The total is measured from the modpak files themselves, as the size of the archives depends
    // on the packing; manifests and signatures are not part of it.
    const std::uint64_t bytes = fs::file_size(release / "maps.7z") +
                                fs::file_size(release / "notes.txt") +
                                fs::file_size(release / "more.7z");
    // The summary has to be the last line, after the findings, and takes serial and expiry from
    // the signed statements.
    EXPECT_EQ(lines.back(), R"({"summary":{"modPaks":3,"bytes":)" + std::to_string(bytes) +
                                R"(,"serial":4,"expires":"2099-01-01T00:00:00Z","keyId":")" +
                                keyIdText(parsePublicKey(key.publicKeyText()).keyId) + R"("}})");
}

// The path of docs/operators.md, command for command: build, index, sign, check, a trial with
// --source-dir, publish, check what is served; then the next release, in a new folder holding
// only the rebuilt modpak, checked against the one before. A client updating from the server
// takes each, and ends with the files the index lists. A next release's folder holding only a
// new modpak, as the path once read, gets every earlier modpak copied in and takes nothing
// from players.
class OperatorPath : public testing::Test {
protected:
    ProgramResult releaseTool(const std::vector<std::string>& arguments) const {
        return runProgram(tool, arguments);
    }
    // Applies a release from its folder to a copy of the client, so that a release can be tried
    // before publishing without changing the client that later updates from the server.
    ProgramResult trial(const fs::path& releaseFolder) const {
        // A trial left from an earlier release would already hold newer files, so each one starts
        // again from the client's present state.
        fs::remove_all(scratch / "trial");
        fs::copy(client, scratch / "trial", fs::copy_options::recursive);
        return runProgram(
            updaterProgram(),
            headlessArguments(scratch / "trial", {"--source-dir", releaseFolder.string()}));
    }
    void publish(const fs::path& releaseFolder) const {
        // Replaces the served release as a whole; files that the new release dropped must not
        // remain available.
        fs::remove_all(served / "zorva");
        fs::copy(releaseFolder, served / "zorva", fs::copy_options::recursive);
    }
    // Unlike trial, this changes the client folder itself, and the release comes from the server
    // named in its configuration.
    ProgramResult update() const { return runProgram(updaterProgram(), headlessArguments(client)); }

    // The tool and the updater are separate programs that read keys from files, so this key exists
    // as a public and a secret key file.
    const MadeKey key;
    TempDir scratch;
    TempDir served;
    LoopbackServer server{served.path()};
    // Depends on server, and the paths below on scratch, so these members must stay declared after
    // them.
    const std::string url = server.url() + "zorva/";
    const fs::path client = scratch / "client";
    const fs::path first = scratch / "release1";
    const fs::path second = scratch / "release2";
    const fs::path onlyNew = scratch / "release2-only-new";
};

TEST_F(OperatorPath, FromAFolderOfModPaksToAServedReleaseThatClientsTake) {
    // Creates the client folder as well, which the copy of the key in the next step needs, as
    // fs::copy_file makes no directories.
    writeFile(client / "zorvaconfig.json", clientConfig(url));
    // The updater checks signatures with the key in its own folder, so the client has to hold the
    // public half of the signing key.
    fs::copy_file(key.publicKey, client / "zorvakey.pub");
    fs::create_directories(first);
    fs::create_directories(second);
    // maps/old.map is in this first release only so that the rebuilt modpak can later lack it.
    writeArchive(first / "maps.7z",
                 {fileItem("maps/harbour.map", "harbour"), fileItem("maps/old.map", "old")});
    writeFile(first / "notes.txt", "notes");
    const std::string pub = key.publicKey.string();
    const std::string secret = key.secretKey.string();
    // Prints the program's output on failure and returns the outcome, so that ASSERT_TRUE at the
    // call ends the test there. A fatal assertion cannot stand in a lambda that returns a value.
    const auto succeeds = [](const ProgramResult& result) {
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        return result.exitCode == 0;
    };

    ASSERT_TRUE(succeeds(releaseTool({"build", first.string(), "maps.7z", "notes.txt"})));
    // Comes before sign, which signs the index along with the manifests only if it is already
    // there.
    ASSERT_TRUE(succeeds(releaseTool({"index", first.string()})));
    ASSERT_TRUE(succeeds(
        releaseTool({"sign", first.string(), "--secret-key", secret, "--expires", "30d"})));
    ASSERT_TRUE(succeeds(releaseTool({"check", first.string(), "--key", pub})));
    // The trial runs before publishing, when the server has nothing to offer yet, so the files can
    // come only from the folder.
    ASSERT_TRUE(succeeds(trial(first)));
    publish(first);
    ASSERT_TRUE(succeeds(releaseTool({"check", url, "--key", pub})));
    ASSERT_TRUE(succeeds(update()));
    // Confirms that this client really has old.map; otherwise its absence at the end would prove
    // nothing.
    EXPECT_EQ(readFile(client / "maps" / "old.map"), "old");

    // A folder holding only a new modpak: the earlier ones are copied in, never dropped, and
    // no removal takes their files.
    fs::create_directories(onlyNew);
    writeArchive(onlyNew / "maps2.7z", {fileItem("maps/quay.map", "quay")});
    // The folder holds maps2.7z alone, and build has to fill in the rest from the previous
    // release. Removals are requested too, to show that copied modpaks give no reason for one.
    const ProgramResult mended = releaseTool(
        {"build", onlyNew.string(), "--previous", first.string(), "--write-removals", "maps2.7z"});
    ASSERT_TRUE(succeeds(mended));
    EXPECT_EQ(mended.out.find("dropped"), std::string::npos) << mended.out;
    EXPECT_TRUE(hasLineStarting(mended.out, "copied from the previous release: maps.7z"));
    EXPECT_TRUE(hasLineStarting(mended.out, "copied from the previous release: notes.txt"));
    // The copies must be exact: other bytes under an old number and name would be an error in the
    // check.
    EXPECT_EQ(readFile(onlyNew / "maps.7z"), readFile(first / "maps.7z"));
    // The new modpak takes nothing away, so the file list has to equal that of the first release.
    EXPECT_EQ(readFile(onlyNew / "zorvafile.json"), readFile(first / "zorvafile.json"));
    ASSERT_TRUE(succeeds(releaseTool({"index", onlyNew.string()})));
    // The previous release is given as a URL here, so the new serial follows the one that players
    // are being served.
    ASSERT_TRUE(succeeds(releaseTool({"sign", onlyNew.string(), "--secret-key", secret,
                                      "--previous", url, "--expires", "30d"})));
    ASSERT_TRUE(
        succeeds(releaseTool({"check", onlyNew.string(), "--previous", url, "--key", pub})));
    ASSERT_TRUE(succeeds(trial(onlyNew)));
    // The trial starts from a client on the first release, so files of both earlier modpaks must
    // still be there beside the new quay.map.
    EXPECT_EQ(readFile(scratch / "trial" / "maps" / "old.map"), "old");
    EXPECT_EQ(readFile(scratch / "trial" / "notes.txt"), "notes");
    EXPECT_EQ(readFile(scratch / "trial" / "maps" / "quay.map"), "quay");

    // The next release ships maps.7z rebuilt, whose old.map must go from clients that have it;
    // its folder holds only that file.
    writeArchive(second / "maps.7z", {fileItem("maps/harbour.map", "harbour, rebuilt")});
    // Built on the first release and not on onlyNew, which was never published. --write-removals
    // compares the old and new maps.7z and lists what went missing.
    ASSERT_TRUE(succeeds(releaseTool(
        {"build", second.string(), "--previous", first.string(), "--write-removals", "maps.7z"})));
    ASSERT_TRUE(succeeds(releaseTool({"index", second.string()})));
    ASSERT_TRUE(succeeds(releaseTool(
        {"sign", second.string(), "--secret-key", secret, "--previous", url, "--expires", "30d"})));
    const ProgramResult checked =
        releaseTool({"check", second.string(), "--previous", url, "--key", pub});
    ASSERT_TRUE(succeeds(checked));
    // One modpak is the rebuilt maps.7z, the other is notes.txt, copied in from the first release.
    EXPECT_TRUE(hasLineStarting(checked.out, "summary: 2 modpaks, "));
    // The server still serves the first release, signed once, so the next serial is 2.
    EXPECT_NE(checked.out.find(", serial 2, "), std::string::npos) << checked.out;
    ASSERT_TRUE(succeeds(trial(second)));
    // The trial copy had old.map from the client, so its absence shows that the written removal
    // works.
    EXPECT_FALSE(fs::exists(scratch / "trial" / "maps" / "old.map"));
    publish(second);
    // The first release is now compared from its folder, because publishing the second has
    // replaced it at the URL.
    ASSERT_TRUE(succeeds(releaseTool({"check", url, "--previous", first.string(), "--key", pub})));
    ASSERT_TRUE(succeeds(update()));
    // Now the real client is tested, having come from the first release to the second through the
    // server alone.
    EXPECT_FALSE(fs::exists(client / "maps" / "old.map"));
    EXPECT_EQ(readFile(client / "maps" / "harbour.map"), "harbour, rebuilt");
    std::vector<std::string> indexed;
    for (const IndexedFile& file : parseContentIndex(second / "zorvacontent.json")) {
        indexed.push_back(file.path);
        // Closes the circle: the digest and size that index worked out from the modpaks must be
        // those of the files the updater left on disk.
        EXPECT_EQ(sha256Of(client / file.path), file.sha256) << file.path;
        EXPECT_EQ(fs::file_size(client / file.path), file.size) << file.path;
    }
    // Checks the list itself as well, since the loop would pass on an empty index. maps/old.map
    // must not appear, and the paths are in sorted order.
    EXPECT_EQ(indexed, (std::vector<std::string>{"maps/harbour.map", "notes.txt"}));
}

} // namespace
} // namespace zorva::test
