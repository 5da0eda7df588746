// The release tool's content index: what `index` writes, byte for byte, that `sign` signs it as
// clients verify it, and each way `check` finds an index that does not describe the release.
#include "commands.h"
#include "loopback_server.h"
#include "manifest.h"
#include "release_keys.h"
#include "signing_key.h"
#include "test_archives.h"
#include "test_support.h"
#include "trust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace zorva::test {
namespace {

// Builds a small release of three modpaks in a temporary folder and runs the release tool's index,
// sign and check commands on it. The fixture's SetUp makes the same release from scratch, index()
// writes zorvacontent.json from it, and check() compares that index with what applying the release
// would give. The order matters: modpaks are written, then hashed into the list, then indexed,
// then signed, and a test makes its fault by changing one stage without repeating the later ones.
// The last test copies the folder below a loopback server and checks it by URL.
const fs::path tool = ZORVA_RELEASE_TOOL;
// The index is not among these names because a release may have none; tests that need it signed do
// so separately.
const char* const manifests[] = {"zorvaconfigremote.json", "zorvafile.json",
                                 "zorvamodremote1.json"};

bool hasLineStarting(const std::string& output, const std::string& start) {
    // rfind with position 0 can match only at the start of the line, so a text that turns up in
    // the middle of another finding does not count.
    for (const std::string& line : linesOf(output))
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

// One line of the index as clients read it, from the file's bytes.
std::string indexLine(const std::string& path, int modPakNum, const std::string& bytes) {
    // Key order and the lack of spaces are part of the expected bytes. The path goes in unescaped,
    // so this serves only paths without quotes, backslashes or control characters.
    return R"({"path":")" + path + R"(","modPakNum":)" + std::to_string(modPakNum) + R"(,"size":)" +
           std::to_string(bytes.size()) + R"(,"sha256":")" + sha256OfBytes(bytes) + R"("})";
}

// Modpak 1 unpacks maps/harbour.map, maps/old.map and maps-notes.txt; the file list removes
// maps/old.map before modpak 2, which replaces maps/harbour.map, links maps/current.map to it
// and writes zorvaconfig.json; modpak 3 is the single file notes.txt.
class ReleaseIndex : public testing::Test {
protected:
    void SetUp() override {
        // The table test calls SetUp again for each case, so whatever the case before left, such
        // as an index, signatures or changed archives, has to go first.
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
            fs::remove_all(entry.path());
        writeFile(dir / "zorvaconfigremote.json", R"({"os":"linux","url":"","zorvaVersion":3})");
        // The entry carries number 2, so the removal takes place before modpak 2 is applied and
        // hits the maps/old.map that modpak 1 unpacked.
        writeFile(dir / "zorvafile.json",
                  R"([{"modPakNum":2,"name":"maps/old.map","isDirectory":false}])");
        writeFile(dir / "zorvamodremote1.json",
                  R"([{"modPakNum":1,"name":"maps.7z"},{"modPakNum":2,"name":"more.7z"},)"
                  R"({"modPakNum":3,"name":"notes.txt"}])");
        writeArchive(dir / "maps.7z",
                     {fileItem("maps/harbour.map", "harbour"), fileItem("maps/old.map", "old"),
                      fileItem("maps-notes.txt", "maps notes")});
        // Modpak 2 is written through its own method so that a test can later replace it with
        // other contents.
        writeMore("harbour, new");
        writeFile(dir / "notes.txt", "notes");
        // Comes after the modpaks are in place, since the list states the size and digest of their
        // bytes.
        hashRelease(dir.path());
    }

    void writeMore(const std::string& harbour) const {
        // Only the text of maps/harbour.map varies. The link and zorvaconfig.json are there to be
        // left out of the index, although the archive holds them.
        writeArchive(dir / "more.7z",
                     {fileItem("maps/harbour.map", harbour),
                      linkItem("maps/current.map", "harbour.map"),
                      fileItem("zorvaconfig.json", R"({"zorvaVersion":3,"url":"","os":"linux"})")});
    }

    ProgramResult index() const { return runProgram(tool, {"index", dir.path().string()}); }
    ProgramResult check(std::vector<std::string> options = {}) const {
        // The command and folder go in front of the options, so check({"--key", path}) runs as
        // check, folder, --key, path.
        options.insert(options.begin(), {"check", dir.path().string()});
        return runProgram(tool, options);
    }

    TempDir dir;
};

TEST_F(ReleaseIndex, ListsEachFileTheReleaseLeavesWithTheModPakThatWritesItLast) {
    const ProgramResult indexed = index();
    ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
    // Sorted byte by byte: '-' comes before '/'. No link, no removed file, no zorvaconfig.json.
    EXPECT_EQ(readFile(dir / "zorvacontent.json"),
              "[\n" + indexLine("maps-notes.txt", 1, "maps notes") + ",\n" +
                  indexLine("maps/harbour.map", 2, "harbour, new") + ",\n" +
                  indexLine("notes.txt", 3, "notes") + "\n]\n");
    // The total is that of the listed files: 10 bytes of "maps notes", 12 of "harbour, new" and 5
    // of "notes". The "harbour" of modpak 1 is not counted, because modpak 2 overwrites it.
    EXPECT_EQ(indexed.out,
              "indexed: 3 files, 27 bytes, in " + (dir / "zorvacontent.json").string() + "\n");

    // The release must be whole to be indexed; the index written before stays.
    const std::string kept = readFile(dir / "zorvacontent.json");
    // notes.txt stays in the modpak list, so its absence makes the release incomplete and not
    // merely smaller.
    fs::remove(dir / "notes.txt");
    const ProgramResult missing = index();
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "Missing modpak file: " + (dir / "notes.txt").string() + "\n");
    EXPECT_EQ(readFile(dir / "zorvacontent.json"), kept);
}

// Signed with the manifests, under their serial, the index passes the standard signing tool
// and the client's verifier as the document its statement names; without an index, sign
// signs the manifests alone.
TEST_F(ReleaseIndex, SignSignsTheIndexAsClientsVerifyIt) {
    const MadeKey key;
    const std::vector<std::string> sign = {"sign", dir.path().string(), "--secret-key",
                                           key.secretKey.string()};
    // This first signing also uses up a serial, which is why the statement checked further down
    // has serial 2.
    const ProgramResult withoutIndex = runProgram(tool, sign);
    ASSERT_EQ(withoutIndex.exitCode, 0) << withoutIndex.err;
    EXPECT_FALSE(hasLineStarting(withoutIndex.out, "signed: zorvacontent.json"))
        << withoutIndex.out;
    EXPECT_FALSE(fs::exists(dir / "zorvacontent.json.minisig"));

    ASSERT_EQ(index().exitCode, 0);
    const ProgramResult signedRelease = runProgram(tool, sign);
    ASSERT_EQ(signedRelease.exitCode, 0) << signedRelease.err;
    EXPECT_TRUE(hasLineStarting(signedRelease.out, "signed: zorvacontent.json"))
        << signedRelease.out;

    const fs::path document = dir / "zorvacontent.json";
    // Given only the document, the signing tool looks for the signature beside it under the same
    // name with .minisig added.
    const ProgramResult verified =
        runProgram(signingTool, {"-V", "-p", key.publicKey.string(), "-m", document.string()});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    const PublicKey trusted = parsePublicKey(readFile(key.publicKey));
    // The statement is parsed from what verifySignature returns, so it has been checked against
    // the key and the document's bytes before its fields are compared.
    const auto statementOf = [&](const std::string& name) {
        return parseStatement(name, verifySignature(trusted, name, readFile(dir / name),
                                                    readFile(dir / (name + ".minisig"))));
    };
    const Statement statement = statementOf("zorvacontent.json");
    EXPECT_EQ(statement.file, "zorvacontent.json");
    EXPECT_EQ(statement.serial, 2u);
    // One run of sign has to give the index and the manifests the same serial; check reports an
    // index whose serial differs.
    EXPECT_EQ(statement.serial, statementOf("zorvaconfigremote.json").serial);
    std::vector<std::string> paths;
    for (const IndexedFile& file : parseContentIndex(document))
        paths.push_back(file.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"maps-notes.txt", "maps/harbour.map", "notes.txt"}));
    EXPECT_EQ(
        runProgram(tool, {"check", dir.path().string(), "--key", key.publicKey.string()}).exitCode,
        0);
}

TEST_F(ReleaseIndex, CheckFindsEachEntryThatDoesNotDescribeTheRelease) {
    const SigningKey key;
    // Reads the index, lets the case change the entries and writes them back in the order the case
    // left them, without sorting, so that faults of order and duplicates reach the check.
    const auto edit = [&](const std::function<void(ContentIndex&)>& change) {
        ContentIndex entries = parseContentIndex(dir / "zorvacontent.json");
        change(entries);
        writeFile(dir / "zorvacontent.json", contentIndexText(entries));
    };
    // The path must be in the index: the result of the search is dereferenced without a test for
    // the end.
    const auto entryAt = [](ContentIndex& entries, const std::string& path) -> IndexedFile& {
        return *std::find_if(entries.begin(), entries.end(),
                             [&](const IndexedFile& file) { return file.path == path; });
    };
    const auto added = [](const std::string& path) {
        // The path is captured by value because the returned function runs after added has
        // returned.
        return [path](ContentIndex& entries) {
            // Number, size and digest are well formed, with 4 bytes for "evil", so the path is
            // what the check has to object to.
            entries.push_back(IndexedFile{path, 1, 4, sha256OfBytes("evil")});
        };
    };
    // The manifests get serial 3 in each case; the index statement alone varies.
    const auto signAll = [&](const std::string& indexStatement) {
        for (const char* name : manifests)
            key.signFile(dir / name, "serial=3");
        key.signFile(dir / "zorvacontent.json", indexStatement);
    };
    const std::string refused = ": clients refuse the whole index";
    // The functions are only stored while the table is built and run later, one per case, on a
    // fresh release. Expected lines are prefixes, so a case may cause further findings without
    // failing.
    const struct {
        std::string what;
        std::function<void()> change;
        std::vector<std::string> lines; // the start of each line that names a fault; none: sound
        bool withKey = false;
    } cases[] = {
        {"index as written", [] {}, {}},
        {"a modpak changed after the index",
         [&] {
             // Replaces the modpak and hashes it again without a new index. The modpak list is
             // then right and the index stale, still stating 12 bytes where the release gives 14.
             writeMore("harbour, newer");
             hashRelease(dir.path());
         },
         {"error: zorvacontent.json: maps/harbour.map: the index states 12 bytes, SHA-256 " +
              sha256OfBytes("harbour, new") + "; applying the release gives 14 bytes, SHA-256 " +
              sha256OfBytes("harbour, newer") + " (modpak 2)",
          "warning: zorvacontent.json: 1 entry differs from the release: the index was written "
          "before a modpak or the file list changed? Run zorva-release index again"}},
        {"a climbing path",
         [&] { edit(added("maps/../../evil.txt")); },
         {"error: zorvacontent.json: maps/../../evil.txt: leads outside the installation root" +
          refused}},
        {"an absolute path",
         [&] { edit(added("/tmp/evil.txt")); },
         {"error: zorvacontent.json: /tmp/evil.txt: leads outside the installation root" +
          refused}},
        {"a Windows drive",
         [&] { edit(added("C:/evil.txt")); },
         {"error: zorvacontent.json: C:/evil.txt: leads outside the installation root on Windows "
          "(a drive, another machine, a device or a stream)" +
          refused}},
        {"a Windows device",
         [&] { edit(added("maps/con.txt")); },
         {"error: zorvacontent.json: maps/con.txt: leads outside the installation root on Windows "
          "(a drive, another machine, a device or a stream)" +
          refused}},
        {"the updater's own record",
         [&] { edit(added("zorvamodlocal.json")); },
         {"error: zorvacontent.json: zorvamodlocal.json: names one of the updater's own files" +
          refused}},
        {"a wrong modpak number",
         [&] { edit([&](ContentIndex& entries) { entryAt(entries, "notes.txt").modPakNum = 2; }); },
         {"error: zorvacontent.json: notes.txt: the index names modpak 2, but modpak 3 writes it "
          "last (modpak 3)"}},
        {"an entry missing",
         [&] { edit([&](ContentIndex& entries) { entries.pop_back(); }); },
         {"error: zorvacontent.json: notes.txt: missing from the index; applying the release "
          "gives it (modpak 3)"}},
        {"a file the file list removes",
         [&] {
             edit([&](ContentIndex& entries) {
                 // Position 2 lies between maps/harbour.map and notes.txt, where maps/old.map
                 // belongs in sorted order, so the entry is wrong only because the file list
                 // removes that file.
                 entries.insert(entries.begin() + 2,
                                IndexedFile{"maps/old.map", 1, 3, sha256OfBytes("old")});
             });
         },
         {"error: zorvacontent.json: maps/old.map: in the index, but applying the release leaves "
          "no such file"}},
        {"an entry listed twice",
         [&] { edit([&](ContentIndex& entries) { entries.push_back(entries.back()); }); },
         {"error: zorvacontent.json: notes.txt: listed twice; the index lists each file once"}},
        {"one file under two spellings",
         [&] {
             edit([&](ContentIndex& entries) {
                 // Position 2 keeps the order by bytes, since a backslash sorts after '/'. The two
                 // paths are the same file once separators are treated alike.
                 entries.insert(entries.begin() + 2, IndexedFile{"maps\\harbour.map", 2, 12,
                                                                 sha256OfBytes("harbour, new")});
                 // The leading "./" changes the spelling but not the file, so this has to be
                 // reported as a repeat of notes.txt.
                 entries.push_back(IndexedFile{"./notes.txt", 3, 5, sha256OfBytes("notes")});
             });
         },
         {"error: zorvacontent.json: maps\\harbour.map: listed twice; the index lists each file "
          "once (maps/harbour.map names the same file)",
          "error: zorvacontent.json: ./notes.txt: listed twice; the index lists each file once "
          "(notes.txt names the same file)"}},
        {"entries out of order",
         [&] { edit([&](ContentIndex& entries) { std::swap(entries[0], entries[1]); }); },
         {"error: zorvacontent.json: maps-notes.txt: listed after maps/harbour.map; the index "
          "lists its files sorted by path"}},
        {"signed with the manifests' serial", [&] { signAll("serial=3"); }, {}, true},
        {"signed with another serial",
         [&] { signAll("serial=4"); },
         {"error: zorvacontent.json: serial 4, but zorvaconfigremote.json has 3"},
         true},
        {"not signed",
         [&] {
             // Signs everything correctly first, then deletes one signature, so that the missing
             // file is the one fault.
             signAll("serial=3");
             fs::remove(dir / "zorvacontent.json.minisig");
         },
         {"error: zorvacontent.json: signature missing: " +
          (dir / "zorvacontent.json.minisig").string()},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilds the release and its index before the case's change, so the cases do not depend
        // on their order in the table.
        SetUp();
        ASSERT_EQ(index().exitCode, 0);
        c.change();
        // Signatures are looked at only in cases that pass a key; the others leave the manifests
        // unsigned and still have to be sound when nothing is wrong.
        const ProgramResult result =
            c.withKey ? check({"--key", key.publicKeyFile().string()}) : check();
        // Each listed fault includes an error, so a case with lines ends with 1 and a case without
        // lines with 0.
        EXPECT_EQ(result.exitCode, c.lines.empty() ? 0 : 1) << result.out << result.err;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(hasLineStarting(result.out, line)) << result.out;
        if (c.lines.empty()) {
            // Only findings about the index are ruled out here, since the release may draw
            // warnings about other files, such as notes.txt being a single file.
            EXPECT_FALSE(hasLineStarting(result.out, "error: zorvacontent.json") ||
                         hasLineStarting(result.out, "warning: zorvacontent.json"))
                << result.out;
        }
    }
}

// As served, the index is fetched beside the manifests and checked alike; a server that serves
// none has nothing to check.
TEST_F(ReleaseIndex, CheckOfAServedReleaseChecksTheIndexItServes) {
    // Declared before the server that serves its path, so the folder outlives the server when the
    // test ends.
    const TempDir served;
    const LoopbackServer server(served.path());
    const auto checkServed = [&] {
        // Copies the folder afresh on each call, so the server shows its present state and no
        // index or archive from an earlier call.
        fs::remove_all(served / "zorva");
        fs::copy(dir.path(), served / "zorva", fs::copy_options::recursive);
        return runProgram(tool, {"check", server.url() + "zorva/"});
    };
    // No index has been written yet, so this covers a server that answers the request for one with
    // nothing to check.
    const ProgramResult withoutIndex = checkServed();
    EXPECT_EQ(withoutIndex.exitCode, 0) << withoutIndex.out;
    EXPECT_FALSE(hasLineStarting(withoutIndex.out, "error: zorvacontent.json")) << withoutIndex.out;

    ASSERT_EQ(index().exitCode, 0);
    // As in the folder test, the modpak and its list entry change after the index was written. The
    // served check has to find the old 12 bytes by fetching both.
    writeMore("harbour, newer");
    hashRelease(dir.path());
    const ProgramResult stale = checkServed();
    EXPECT_EQ(stale.exitCode, 1);
    EXPECT_TRUE(hasLineStarting(stale.out, "error: zorvacontent.json: maps/harbour.map: the index "
                                           "states 12 bytes"))
        << stale.out;
}

} // namespace
} // namespace zorva::test
