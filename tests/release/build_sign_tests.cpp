// The release tool's build and sign commands, and its help: what they write, byte for byte,
// and that the signatures pass both the standard signing tool and the client's verifier.
#include "commands.h"
#include "manifest.h"
#include "release_keys.h"
#include "test_archives.h"
#include "test_support.h"
#include "trust.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

// The macro gives the path of the built program, so these tests run it as a user does and see its
// exit code and both output streams.
const fs::path tool = ZORVA_RELEASE_TOOL;
// The order matters: verifiedStatements returns its statements in it, so front() belongs to
// zorvaconfigremote.json and back() to zorvamodremote1.json.
const char* const manifests[] = {"zorvaconfigremote.json", "zorvafile.json",
                                 "zorvamodremote1.json"};

ProgramResult release(const std::vector<std::string>& arguments) {
    return runProgram(tool, arguments);
}

// Builds the list entry expected for a file, with size and hash taken from the file on disk,
// because an archive's bytes are not known beforehand. The file must exist by then, so for one
// that the tool copies this has to be called after the build. The name is put in unescaped and
// must need no escaping.
std::string entry(int number, const std::string& name, const fs::path& file) {
    return "{\"modPakNum\":" + std::to_string(number) + ",\"name\":\"" + name +
           "\",\"size\":" + std::to_string(fs::file_size(file)) + ",\"sha256\":\"" +
           sha256Of(file) + "\"}";
}

// Exit code 2 stands for a mistake in the command line; the tests below see 1 for a command that
// was understood and then refused.
TEST(ReleaseToolHelp, HelpGoesToStandardOutputAndAMistakeToStandardError) {
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        bool usageOnOutput;
    } cases[] = {
        {{"--help"}, 0, true},
        {{"-h"}, 0, true},
        {{"frobnicate"}, 2, false},
        {{"sign", "dir"}, 2, false}, // no secret key
        {{"check", "dir", "--bogus"}, 2, false},
    };
    for (const auto& c : cases) {
        const ProgramResult result = release(c.arguments);
        SCOPED_TRACE(c.arguments.front());
        EXPECT_EQ(result.exitCode, c.exitCode);
        // rfind with position 0 looks at the start alone, so this asks whether the stream begins
        // with the usage text. Checking both streams proves that it goes to one and not to the
        // other.
        EXPECT_EQ(result.out.rfind("Usage: zorva-release build", 0) == 0, c.usageOnOutput)
            << result.out;
        EXPECT_EQ(result.err.rfind("Usage: zorva-release build", 0) == 0, !c.usageOnOutput)
            << result.err;
    }
}

class BuildCommand : public testing::Test {
protected:
    TempDir previous;
    TempDir folder;
};

// The files are given against alphabetical order, so numbering by sorted names would fail here.
// Their names are relative to the folder.
TEST_F(BuildCommand, AFirstReleaseNumbersTheFilesInTheOrderGiven) {
    writeArchive(folder / "maps.7z", {fileItem("maps/harbour.map", "harbour")});
    writeFile(folder / "mods" / "notes.txt", "notes");
    const ProgramResult built =
        release({"build", folder.path().string(), "mods/notes.txt", "maps.7z"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_EQ(readFile(folder / "zorvamodremote1.json"),
              "[" + entry(1, "mods/notes.txt", folder / "mods" / "notes.txt") + ",\n " +
                  entry(2, "maps.7z", folder / "maps.7z") + "]\n");
    // Without a previous release there is nothing to take over, so the file list is empty and the
    // configuration has an empty os and url.
    EXPECT_EQ(readFile(folder / "zorvafile.json"), "[]\n");
    EXPECT_EQ(readFile(folder / "zorvaconfigremote.json"),
              "{\"os\":\"\",\"url\":\"\",\"zorvaVersion\":3}\n");
    const ProgramResult missing = release({"build", folder.path().string(), "maps2.7z"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "Missing modpak file: " + (folder / "maps2.7z").string() + "\n");
}

// The previous release put maps/old.map and maps/retired/ on every client; the new one ships
// maps.7z again, rebuilt without either, and its folder holds only what is new.
TEST_F(BuildCommand, WithThePreviousReleaseNumbersAreKeptAndRemovalsProposed) {
    // Both archives hold maps/harbour.map; old.map and retired/ are in the previous one alone,
    // which makes them the removals to find.
    writeArchive(previous / "maps.7z",
                 {fileItem("maps/harbour.map", "harbour"), fileItem("maps/old.map", "old"),
                  fileItem("maps/retired/a.map", "a")});
    writeFile(previous / "notes.txt", "notes");
    writeFile(previous / "zorvafile.json", R"([{"modPakNum":1,"name":"gone","isDirectory":true}])");
    writeFile(previous / "zorvaconfigremote.json", R"({"os":"linux","url":"","zorvaVersion":3})");
    // The numbers have a gap: new ones must continue from the highest, 7, not from the count of
    // entries. maps.7z is given again, so its entry 4 goes and it gets 8; extra.txt gets 9;
    // notes.txt is not given and keeps 7.
    writeFile(previous / "zorvamodremote1.json",
              R"([{"modPakNum":4,"name":"maps.7z"},{"modPakNum":7,"name":"notes.txt"}])");
    writeArchive(folder / "maps.7z", {fileItem("maps/harbour.map", "harbour, new")});
    writeFile(folder / "extra.txt", "extra");

    const std::vector<std::string> build = {"build",      folder.path().string(),
                                            "--previous", previous.path().string(),
                                            "maps.7z",    "extra.txt"};
    const ProgramResult proposed = release(build);
    ASSERT_EQ(proposed.exitCode, 0) << proposed.err;
    EXPECT_EQ(readFile(folder / "zorvamodremote1.json"),
              "[" + entry(7, "notes.txt", folder / "notes.txt") + ",\n " +
                  entry(8, "maps.7z", folder / "maps.7z") + ",\n " +
                  entry(9, "extra.txt", folder / "extra.txt") + "]\n");
    // notes.txt was not in the new folder: the build put it there, so that the folder holds what
    // its list names.
    EXPECT_EQ(readFile(folder / "notes.txt"), "notes");
    // A directory with nothing left in it is proposed as a whole, maps/retired/ rather than
    // maps/retired/a.map. The number is that of the rebuilt modpak, which no longer holds these
    // paths.
    EXPECT_EQ(proposed.out, "copied from the previous release: notes.txt\n"
                            "modpak 7: notes.txt, 5 bytes\n"
                            "modpak 8: maps.7z, " +
                                std::to_string(fs::file_size(folder / "maps.7z")) +
                                " bytes\n"
                                "modpak 9: extra.txt, 5 bytes\n"
                                "proposed removal: maps/old.map before modpak 8\n"
                                "proposed removal: maps/retired/ before modpak 8\n");
    // Only proposed: the file list is the previous release's.
    EXPECT_EQ(readFile(folder / "zorvafile.json"), readFile(previous / "zorvafile.json"));
    EXPECT_EQ(readFile(folder / "zorvaconfigremote.json"),
              readFile(previous / "zorvaconfigremote.json"));

    // The same command runs again in the folder it has just filled. maps.7z must come out as 8
    // again, so numbers are counted from the previous release and not from the folder's own list.
    std::vector<std::string> writing = build;
    writing.push_back("--write-removals");
    const ProgramResult written = release(writing);
    ASSERT_EQ(written.exitCode, 0) << written.err;
    // The previous release's entry comes first, then the removals. Here a directory's name has no
    // trailing slash; isDirectory tells it from a file.
    EXPECT_EQ(readFile(folder / "zorvafile.json"),
              "[{\"modPakNum\":1,\"name\":\"gone\",\"isDirectory\":true},\n"
              " {\"modPakNum\":8,\"name\":\"maps/old.map\",\"isDirectory\":false},\n"
              " {\"modPakNum\":8,\"name\":\"maps/retired\",\"isDirectory\":true}]\n");

    // With nothing new, no client of the previous release would remove anything.
    fs::remove(folder / "zorvafile.json");
    const ProgramResult uncarried = release({"build", folder.path().string(), "--previous",
                                             previous.path().string(), "--write-removals"});
    EXPECT_EQ(uncarried.exitCode, 1);
    EXPECT_EQ(uncarried.err.rfind("No new modpak to carry the removals", 0), 0u) << uncarried.err;
}

// The previous release offers notes.txt as modpak `previousNumber`; the new folder holds the
// files named new. Each mistake is refused before the list is written, beside a twin that
// builds.
TEST_F(BuildCommand, RefusesWhatClientsRefuseAndNeverDropsAModPakOfThePreviousRelease) {
    const std::string previousNotes = (previous / "notes.txt").string();
    // Rows are filled in member order, so one that sets a later member must spell out those before
    // it: the address row gives 4 and true, the defaults, to reach previousFolder.
    const struct {
        std::string what;
        std::vector<std::string> newModPaks;
        std::string refusal; // the start of the message; empty: built
        std::int32_t previousNumber = 4;
        bool previousHoldsNotes = true;
        std::string previousFolder{}; // --previous, when not the previous release's folder
    } cases[] = {
        {"a previous modpak that only the previous folder holds", {"extra.txt"}, ""},
        {"a previous modpak that neither folder holds",
         {"extra.txt"},
         "Missing modpak file of the previous release: " + (folder / "notes.txt").string() +
             " (nor at " + previousNotes + "): put it in the folder",
         4,
         false},
        {"an address given as the previous folder",
         {"extra.txt"},
         "No previous release at https://updates.example.org/zorva/: it holds no "
         "zorvamodremote1.json",
         4,
         true,
         "https://updates.example.org/zorva/"},
        {"a new name with a line feed",
         {"extra\n.txt"},
         "Blocked modpak with a control character in its name: extra\\u000a.txt"},
        {"a new name with a space", {"extra .txt"}, ""},
        {"a new name a Windows client reads as a device",
         {"aux.txt"},
         "Blocked modpak that a Windows client refuses: aux.txt"},
        {"a new name that only begins like a device", {"auxiliary.txt"}, ""},
        {"one new file under two spellings",
         {"mods/extra.txt", "./mods\\extra.txt"},
         "Modpak named twice: ./mods\\extra.txt"},
        {"two new files in one folder", {"mods/extra.txt", "mods/extra2.txt"}, ""},
        {"no number left after the previous release's",
         {"extra.txt"},
         "No modpak number left for extra.txt: the previous release's numbers reach 2147483647",
         2147483647},
        {"the last number left", {"extra.txt"}, "", 2147483646},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both folders are emptied for each row, or the list written for an accepted row would
        // still be there when a refused row checks that none exists.
        for (const TempDir* dir : {&previous, &folder})
            for (const fs::directory_entry& entry : fs::directory_iterator(dir->path()))
                fs::remove_all(entry.path());
        writeFile(previous / "zorvamodremote1.json", R"([{"modPakNum":)" +
                                                         std::to_string(c.previousNumber) +
                                                         R"(,"name":"notes.txt"}])");
        if (c.previousHoldsNotes)
            writeFile(previous / "notes.txt", "notes");
        for (const std::string& name : c.newModPaks)
            writeFile(folder / pathFromPublishedName(name), "new");
        std::vector<std::string> arguments = {"build", folder.path().string(), "--previous",
                                              c.previousFolder.empty() ? previous.path().string()
                                                                       : c.previousFolder};
        arguments.insert(arguments.end(), c.newModPaks.begin(), c.newModPaks.end());
        const ProgramResult result = release(arguments);
        if (!c.refusal.empty()) {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err.rfind(c.refusal, 0), 0u) << result.err;
            // Neither a list nor a copied notes.txt may be there, so the refusal has to come
            // before the copying too.
            EXPECT_FALSE(fs::exists(folder / "zorvamodremote1.json"));
            EXPECT_FALSE(fs::exists(folder / "notes.txt"));
            continue;
        }
        // ASSERT leaves the whole test here, because the checks below read files that a failed
        // build may not have written.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(readFile(folder / "notes.txt"), "notes");
        std::vector<std::pair<std::int32_t, std::string>> listed;
        for (const ModPakEntry& modPak :
             parseModPakList(folder / "zorvamodremote1.json", Origin::Fetched))
            listed.emplace_back(modPak.modPakNum, modPak.name);
        std::vector<std::pair<std::int32_t, std::string>> expected = {
            {c.previousNumber, "notes.txt"}};
        // Each new name takes the number after the one before: from 4, two files get 5 and 6. From
        // 2147483646 the single new file gets 2147483647, the highest 32-bit number. The row that
        // starts at that highest number is refused above, so this sum does not overflow.
        for (const std::string& name : c.newModPaks)
            expected.emplace_back(expected.back().first + 1, name);
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(result.out.rfind("copied from the previous release: notes.txt\n", 0), 0u)
            << result.out;
    }
}

class SignCommand : public testing::Test {
protected:
    // Signing works on a built release, so a small one is built first. A failed ASSERT in SetUp
    // keeps the test body from running.
    void SetUp() override {
        writeFile(folder / "notes.txt", "notes");
        ASSERT_EQ(release({"build", folder.path().string(), "notes.txt"}).exitCode, 0);
    }

    ProgramResult sign(const MadeKey& key, std::vector<std::string> more = {}) const {
        more.insert(more.begin(),
                    {"sign", folder.path().string(), "--secret-key", key.secretKey.string()});
        return release(more);
    }

    // The trusted comments as the standard tool verifies them, and the client's verifier
    // accepts each signature as one for its manifest.
    std::vector<std::string> verifiedStatements(const MadeKey& key) const {
        std::vector<std::string> statements;
        const PublicKey trusted = parsePublicKey(readFile(key.publicKey));
        for (const char* name : manifests) {
            // -V verifies the manifest given by -m with the public key file given by -p. With no
            // signature file named, the tool takes the one beside the manifest, with .minisig
            // added to its name.
            const ProgramResult verified = runProgram(
                signingTool, {"-V", "-p", key.publicKey.string(), "-m", (folder / name).string()});
            // This is an EXPECT because an ASSERT returns without a value and does not compile in
            // a function that returns one.
            EXPECT_EQ(verified.exitCode, 0) << name << verified.err;
            const std::string comment =
                verifySignature(trusted, name, readFile(folder / name),
                                readFile(folder / (std::string(name) + ".minisig")));
            // The three manifests are signed with one key, so the key alone does not tell their
            // signatures apart. The file named in the signed comment does, and it must be the
            // manifest at hand.
            EXPECT_EQ(parseStatement(name, comment).file, name);
            statements.push_back(comment);
        }
        return statements;
    }

    TempDir folder;
};

TEST_F(SignCommand, SignaturesPassTheSigningToolAndTheClientWithTheSerialRaised) {
    const MadeKey key;
    const ProgramResult first = sign(key, {"--expires", "2099-06-30"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(verifiedStatements(key),
              (std::vector<std::string>{
                  "serial=1 expires=2099-06-30T00:00:00Z file=zorvaconfigremote.json",
                  "serial=1 expires=2099-06-30T00:00:00Z file=zorvafile.json",
                  "serial=1 expires=2099-06-30T00:00:00Z file=zorvamodremote1.json"}));

    // Signed again, the serial rises past the folder's own.
    ASSERT_EQ(sign(key).exitCode, 0);
    // The statement has no expires part: signing without the option does not take over the expiry
    // of the signature it replaces.
    EXPECT_EQ(verifiedStatements(key).back(), "serial=2 file=zorvamodremote1.json");

    // A serial given that is not above the previous one is refused, the signatures kept.
    const std::string kept = readFile(folder / "zorvafile.json.minisig");
    // An equal serial is not enough; it must be higher. A gap is allowed, as 40 after 2 shows
    // below.
    const ProgramResult same = sign(key, {"--serial", "2"});
    EXPECT_EQ(same.exitCode, 1);
    EXPECT_EQ(same.err.rfind("Serial 2 is not above the previous release's 2", 0), 0u) << same.err;
    EXPECT_EQ(readFile(folder / "zorvafile.json.minisig"), kept);
    ASSERT_EQ(sign(key, {"--serial", "40"}).exitCode, 0);
    EXPECT_EQ(verifiedStatements(key).front(), "serial=40 file=zorvaconfigremote.json");

    // The last serial of the 18 digits clients read is signed; past it sign refuses, rather than
    // write one that clients cannot read and then start again at 1.
    ASSERT_EQ(sign(key, {"--serial", "999999999999999998"}).exitCode, 0);
    // Without --serial the command adds one: 999999999999999998 becomes eighteen nines, the
    // highest number of 18 digits. One more would need 19.
    ASSERT_EQ(sign(key).exitCode, 0);
    EXPECT_EQ(verifiedStatements(key).front(),
              "serial=999999999999999999 file=zorvaconfigremote.json");
    const std::string last = readFile(folder / "zorvafile.json.minisig");
    const ProgramResult exhausted = sign(key);
    EXPECT_EQ(exhausted.exitCode, 1);
    EXPECT_EQ(exhausted.err.rfind("No serial left above the previous release's "
                                  "999999999999999999: clients read serials of at most 18 digits",
                                  0),
              0u)
        << exhausted.err;
    EXPECT_EQ(readFile(folder / "zorvafile.json.minisig"), last);
}

TEST_F(SignCommand, ExpiryIsATimeADateOrADurationAndNothingElse) {
    const MadeKey key;
    // An offset is converted to UTC, so 12:00 at +02:00 is stated as 10:00Z, and a date alone
    // means its first moment in UTC. 2099-02-30 has the right form but is no day of the calendar.
    // 999999 weeks are over 19,000 years. Where a refused row has no why, the message is checked
    // up to the given text and no further.
    const struct {
        std::string given;
        std::string stated;   // empty: refused
        std::string why = ""; // what the refusal says after the given text
    } cases[] = {
        {"2099-06-30T12:00:00+02:00", "2099-06-30T10:00:00Z"},
        {"2099-06-30", "2099-06-30T00:00:00Z"},
        {"tomorrow", ""},
        {"30x", ""},
        {"2099-02-30", ""},
        // Every client refuses a release from the moment its statement expires (a duration
        // that does not run out at once is signed below).
        {"0d", "", " is not in the future: every client refuses the release"},
        {"2020-06-30", "", " is not in the future: every client refuses the release"},
        // No statement names a time past the four-digit years.
        {"999999w", "", " falls after the year 9999"},
        {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // The rows sign the same folder, so the serial rises from one accepted row to the next;
        // the check below looks for the expiry alone.
        const ProgramResult result = sign(key, {"--expires", c.given});
        EXPECT_EQ(result.exitCode, c.stated.empty() ? 1 : 0) << result.err;
        if (c.stated.empty())
            EXPECT_EQ(result.err.rfind("Invalid expiry: " + c.given + c.why, 0), 0u) << result.err;
        else
            EXPECT_NE(readFile(folder / "zorvafile.json.minisig").find("expires=" + c.stated),
                      std::string::npos);
    }
    // A duration counts from now: the statement carries some time, which the check reads.
    ASSERT_EQ(sign(key, {"--expires", "3d"}).exitCode, 0);
    // Three days lie inside the week for which check gives its warning, two weeks beyond it. The
    // exact time depends on when the test runs, so a fixed part of the message is looked for.
    const ProgramResult soon =
        release({"check", folder.path().string(), "--key", key.publicKey.string()});
    EXPECT_NE(soon.out.find(", within a week: clients refuse the release from then on"),
              std::string::npos)
        << soon.out;
    ASSERT_EQ(sign(key, {"--expires", "2w"}).exitCode, 0);
    const ProgramResult later =
        release({"check", folder.path().string(), "--key", key.publicKey.string()});
    EXPECT_EQ(later.out.find("within a week"), std::string::npos) << later.out;
}

TEST_F(SignCommand, APasswordProtectedKeyTakesItsPasswordFromTheEnvironment) {
    const MadeKey key("correct horse");
    {
        // Set for this block alone, so that the next one runs without the variable.
        const ScopedVariable wrong("ZORVA_RELEASE_PASSWORD", "wrong horse");
        const ProgramResult refused = sign(key);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.err, "Wrong password for the secret key\n");
        // The key has to be opened before a signature is written, so a wrong password leaves none
        // behind.
        EXPECT_FALSE(fs::exists(folder / "zorvafile.json.minisig"));
    }
    {
        // No variable and no terminal: told how to give it, never waited on.
        const ProgramResult unasked = sign(key);
        EXPECT_EQ(unasked.exitCode, 1);
        EXPECT_EQ(unasked.err,
                  "No terminal to ask the password on: set ZORVA_RELEASE_PASSWORD to give it\n");
    }
    const ScopedVariable right("ZORVA_RELEASE_PASSWORD", "correct horse");
    const ProgramResult signedRelease = sign(key);
    ASSERT_EQ(signedRelease.exitCode, 0) << signedRelease.err;
    EXPECT_EQ(signedRelease.out.find("correct horse"), std::string::npos);
    // The serial is 1: the two refused runs used none up.
    EXPECT_EQ(verifiedStatements(key).front(), "serial=1 file=zorvaconfigremote.json");
}

} // namespace
} // namespace zorva::test
