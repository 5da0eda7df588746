// The release tool's check on a sound release and on a table of broken ones: each finding
// named on its own line, and the exit code 0 only for a sound release.
#include "commands.h"
#include "hostile_archives.h"
#include "manifest.h"
#include "signing_key.h"
#include "test_archives.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace zorva::test {
namespace {

// Runs the release tool as a separate process on folders built for the purpose and compares its
// exit code and printed lines with what each state of the folder should give. The fixture writes a
// small sound release, a test breaks one thing in it or signs it, and the tool is run again. Order
// matters: hashing must follow the last change to a modpak or to the list unless the mismatch is
// the point, and signing must follow hashing. Warnings leave the exit code at 0, while an error
// makes it 1.
const fs::path tool = ZORVA_RELEASE_TOOL;

// GoogleTest builds a new fixture object for each test, so no test sees files that another one
// changed.
class ReleaseCheck : public testing::Test {
protected:
    // The table test also calls this directly to repair the release between cases. It rewrites the
    // five files by name and clears nothing else, so a case that adds further files must remove
    // them itself.
    void SetUp() override {
        writeFile(dir / "zorvaconfigremote.json", R"({"os":"linux","url":"","zorvaVersion":3})");
        writeFile(dir / "zorvafile.json", R"([{"modPakNum":1,"name":"maps","isDirectory":true}])");
        writeFile(dir / "zorvamodremote1.json",
                  R"([{"modPakNum":1,"name":"maps.7z"},{"modPakNum":2,"name":"notes.txt"}])");
        // One entry of 9 bytes ("first map"); the figures for files, unpacked bytes and ratio in
        // the sound report follow from it.
        writeArchive(dir / "maps.7z", {fileItem("maps/harbour.map", "first map")});
        writeFile(dir / "notes.txt", "notes");
        // Comes last because it needs the finished modpaks and the list. The size it records for
        // notes.txt is 5, which a later case relies on.
        hashRelease(dir.path());
    }

    // The command and folder go in front of the given options, so {"--json"} runs as: check, the
    // folder, --json. The parameter is taken by value because it is extended here.
    ProgramResult check(std::vector<std::string> options = {}) const {
        options.insert(options.begin(), {"check", dir.path().string()});
        return runProgram(tool, options);
    }

    // Replaces the whole modpak list with bare entries that state no size or sha256. A caller that
    // wants those stated calls hashRelease afterwards.
    void list(const std::string& entries) const {
        writeFile(dir / "zorvamodremote1.json", "[" + entries + "]");
    }

    TempDir dir;
};

// True when at least one line begins with the given text; further findings in the output do no
// harm. An empty start would match the first line of any output, so callers must not use one to
// mean "no finding".
bool hasLineStarting(const std::string& output, const std::string& start) {
    // Searching backwards from position 0 can match only at position 0, which makes this a prefix
    // test that does not scan the rest of the line.
    for (const std::string& line : linesOf(output))
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

TEST_F(ReleaseCheck, SoundReleaseIsSoundAndToldArchiveByArchive) {
    const ProgramResult result = check();
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    char ratio[32];
    // The packed size depends on the compressor, so the ratio is worked out from the file at run
    // time: an archive of 150 bytes would give 9 / 150 = 0.06, printed as 0.1.
    std::snprintf(ratio, sizeof ratio, "%.1f",
                  9.0 / static_cast<double>(fs::file_size(dir / "maps.7z")));
    // The summary counts the published files as they lie on disk, so this adds the packed archive,
    // not its 9 unpacked bytes, to the 5 bytes of notes.txt.
    const std::uint64_t bytes = fs::file_size(dir / "maps.7z") + fs::file_size(dir / "notes.txt");
    // The entire output is compared, which also fixes the order of the lines and shows that a
    // warning does not prevent the verdict "sound".
    EXPECT_EQ(result.out, "info: maps.7z: 1 files, 9 bytes unpacked, ratio " + std::string(ratio) +
                              " (modpak 1)\n"
                              "warning: notes.txt: clients store this file as it is, not "
                              "unpacked: they unpack only names ending in \".7z\" exactly "
                              "(modpak 2)\n"
                              "sound\n"
                              "summary: 2 modpaks, " +
                              std::to_string(bytes) + " bytes, no serial, no expiry, no key\n");
}

TEST_F(ReleaseCheck, EveryBrokenReleaseIsToldWhatIsWrong) {
    // Two kinds of case need care. "File changed after hashing" leaves out hashRelease on purpose,
    // so that the recorded 5 bytes meet a file of 6. The two size cases stand on either side of
    // the limit: resize_file pads the list with zero bytes, and 37 bytes over is an error while
    // exactly the limit is still sound.
    const struct {
        std::string what;
        // Runs after SetUp has restored the release, so it may assume the sound state whatever the
        // case before it did.
        std::function<void()> breakIt;
        std::string line; // the start of the line that names the fault
        // Cases that expect an error leave this out; those that expect only a warning, or no
        // finding, state 0.
        int exitCode = 1;
    } cases[] = {
        {"manifest cut short", [&] { writeFile(dir / "zorvafile.json", R"([{"modPakNum":1,)"); },
         "error: zorvafile.json: Damaged document, cut short: " +
             (dir / "zorvafile.json").string()},
        {"modpak file missing", [&] { fs::remove(dir / "notes.txt"); },
         "error: notes.txt: published file missing: " + (dir / "notes.txt").string()},
        {"modpak name outside the root", [&] { list(R"({"modPakNum":1,"name":"..\\x.7z"})"); },
         "error: ..\\x.7z: Blocked modpak outside installation root: ..\\x.7z"},
        {"modpak named like the record",
         [&] { list(R"({"modPakNum":1,"name":"zorvamodlocal.json"})"); },
         "error: zorvamodlocal.json: Blocked modpak that would replace one of the updater's own "
         "files: zorvamodlocal.json"},
        {"archive entry climbing out",
         [&] {
             // Hashing again after the archive is replaced keeps the stated size and hash true, so
             // the entry's name is the only thing wrong. The other archive cases do the same.
             writeArchive(dir / "maps.7z", {fileItem("../evil.txt", "evil")});
             hashRelease(dir.path());
         },
         "error: maps.7z: Blocked archive entry outside destination: "},
        {"archive holding a pipe",
         [&] {
             writeArchive(dir / "maps.7z", {specialItem("pipe", ArchiveItem::Kind::Fifo)});
             hashRelease(dir.path());
         },
         "error: maps.7z: Blocked archive entry that is not a file, directory or link: pipe"},
        {"archive damaged",
         [&] {
             // The first half of the archive is kept and then hashed, so size and hash agree with
             // the damaged file and the fault can show only when the archive is read.
             const std::string bytes = readFile(dir / "maps.7z");
             writeFile(dir / "maps.7z", bytes.substr(0, bytes.size() / 2));
             hashRelease(dir.path());
         },
         "error: maps.7z: Unable to read archive entry: "},
        {"file changed after hashing", [&] { writeFile(dir / "notes.txt", "notes!"); },
         "error: notes.txt: stated size 5 bytes, the file has 6"},
        {"file list removing the configuration",
         [&] {
             writeFile(dir / "zorvafile.json",
                       R"([{"modPakNum":2,"name":"zorvaconfig.json","isDirectory":false}])");
         },
         "error: zorvaconfig.json: Blocked file list entry that would remove one of the "
         "updater's own files: zorvaconfig.json"},
        {"numbers decreasing",
         [&] {
             // 5 before 2 is allowed but worth a warning, because the order of the list decides
             // what is applied last.
             list(R"({"modPakNum":5,"name":"maps.7z"},{"modPakNum":2,"name":"notes.txt"})");
             hashRelease(dir.path());
         },
         "warning: notes.txt: number 2 after 5; clients apply modpaks in list order", 0},
        {"file list name outside the root",
         [&] {
             // The same kind of name is an error in the modpak list. Here it is a warning, as
             // clients skip such an entry and the release still works.
             writeFile(dir / "zorvafile.json",
                       R"([{"modPakNum":1,"name":"../elsewhere","isDirectory":true}])");
         },
         "warning: ../elsewhere: names nothing inside the installation root; clients ignore it", 0},
        {"modpak name a Windows client refuses",
         [&] { list(R"({"modPakNum":1,"name":"aux.7z"})"); },
         "error: aux.7z: a Windows client refuses this name: Windows reads it as a drive, another "
         "machine, a device or a stream, not a file inside the installation root"},
        {"archive entry a Windows client refuses",
         [&] {
             // Windows reserves CON as a device name even with an extension and inside a folder,
             // so con.txt is refused although other systems accept it.
             writeArchive(dir / "maps.7z", {fileItem("maps/con.txt", "console")});
             hashRelease(dir.path());
         },
         "error: maps.7z: a Windows client refuses this name: Windows reads it as a drive, another "
         "machine, a device or a stream, not a file inside the installation root: maps/con.txt"},
        {"archive link a Windows client refuses",
         [&] {
             // The link's own name is harmless; its target "notes.txt:x" is the fault, since a
             // colon after a file name selects a stream on Windows. The finding therefore shows
             // both, as "l -> notes.txt:x".
             writeArchive(dir / "maps.7z",
                          {fileItem("notes.txt", "n"), linkItem("l", "notes.txt:x")});
             hashRelease(dir.path());
         },
         "error: maps.7z: a Windows client refuses this name: Windows reads it as a drive, another "
         "machine, a device or a stream, not a file inside the installation root: l -> "
         "notes.txt:x"},
        {"file list name a Windows client ignores",
         [&] {
             writeFile(dir / "zorvafile.json",
                       R"([{"modPakNum":1,"name":"maps/NUL","isDirectory":false}])");
         },
         "warning: maps/NUL: a Windows client ignores this name: Windows reads it as a drive, "
         "another machine, a device or a stream",
         0},
        {"likely decompression bomb",
         [&] {
             // 8 MiB of zeros pack into very little, which gives a high ratio without a large file
             // in the release. The 7z command "a" adds to an existing archive, so maps.7z keeps
             // its map beside the zeros.
             writeFile(dir / "staging" / "zeros.bin",
                       std::string(std::size_t{8} * 1024 * 1024, '\0'));
             (void)run7zz({"a", "-t7z", (dir / "maps.7z").string(), "zeros.bin"}, dir / "staging");
             // SetUp would not remove this folder, so without this line it would stay in the
             // release for the cases that follow.
             fs::remove_all(dir / "staging");
             hashRelease(dir.path());
         },
         "warning: maps.7z: unpacks to ", 0},
        {"modpak list behind a stray closing brace",
         [&] {
             const fs::path path = dir / "zorvamodremote1.json";
             // readFile finishes before writeFile starts, because arguments are evaluated before
             // the call, so the file can be its own source.
             writeFile(path, "}" + readFile(path));
         },
         "error: zorvamodremote1.json: Damaged document, cut short: " +
             (dir / "zorvamodremote1.json").string()},
        {"modpak list larger than clients download",
         [&] { fs::resize_file(dir / "zorvamodremote1.json", manifestSizeLimit + 37); },
         "error: zorvamodremote1.json: Larger than the limit of " +
             std::to_string(manifestSizeLimit) +
             " bytes that clients download: " + (dir / "zorvamodremote1.json").string() + " (" +
             std::to_string(manifestSizeLimit + 37) + " bytes)"},
        {"one modpak under two spellings",
         [&] {
             // These entries state no size or hash and the exit code is still 0: without a key
             // that is not an error.
             list(R"({"modPakNum":1,"name":"maps.7z"},{"modPakNum":2,"name":"notes.txt"},)"
                  R"({"modPakNum":2,"name":"./notes.txt"})");
         },
         "warning: ./notes.txt: listed twice as modpak 2, as notes.txt before: one file under two "
         "spellings, which clients fetch and apply twice",
         0},
        {"one modpak listed twice alike",
         [&] {
             list(R"({"modPakNum":1,"name":"maps.7z"},{"modPakNum":2,"name":"notes.txt"},)"
                  R"({"modPakNum":2,"name":"notes.txt"})");
         },
         "warning: notes.txt: listed twice as modpak 2; clients apply it once", 0},
        {"modpak list as large as clients download",
         [&] { fs::resize_file(dir / "zorvamodremote1.json", manifestSizeLimit); }, "sound", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // GoogleTest has already called this once for the test; calling it for each case undoes
        // the previous break.
        SetUp();
        c.breakIt();
        const ProgramResult result = check();
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_TRUE(hasLineStarting(result.out, c.line)) << result.out;
    }
}

// The check finds every hostile archive that a client's extraction refuses, with the same
// failure, its entries named as the archive places them.
TEST_F(ReleaseCheck, FindsEveryHostileArchiveTheExtractionRefuses) {
    // The three sets are joined into one list. The braces in the loop need both calls to return
    // the same type, and the elements of such a list are const, so the cases are copied.
    std::vector<Case> cases = climbingNames();
    for (auto&& more : {linksLeadingOutside(), rootOwnFilesOrNotPlain()})
        cases.insert(cases.end(), more.begin(), more.end());
    for (const Case& c : cases) {
        if (c.prepare)
            continue; // it needs something on a client's disk that a release cannot hold
        SCOPED_TRACE(c.what);
        // The archive's items and the expected failure are both made from this one layout, so
        // paths that appear in both agree.
        const Layout layout;
        // Only maps.7z differs from case to case, so replacing it and hashing again is enough
        // without a new SetUp.
        writeArchive(dir / "maps.7z", c.items(layout));
        hashRelease(dir.path());
        // Entries joined to the destination are named as the archive places them; names
        // the archive spells out whole keep their paths. Either way the test's own root goes.
        const auto withoutLayoutRoot = [&](std::string text) {
            // Joining an empty name adds the closing separator. With a destination of /tmp/a/out,
            // "/tmp/a/out/maps/x" becomes "maps/x", without a leading slash. After an erase the
            // search goes on from the same position, since the rest of the text has moved up to
            // it.
            const std::string root = (layout.destination / "").string();
            for (auto at = text.find(root); at != std::string::npos; at = text.find(root, at))
                text.erase(at, root.size());
            return text;
        };
        const ProgramResult result = check();
        EXPECT_EQ(result.exitCode, 1);
        // The root is removed from the tool's output as well as from the expected failure, as
        // either may hold it. The lines are then compared whole, not by their start.
        const std::vector<std::string> lines = linesOf(withoutLayoutRoot(result.out));
        EXPECT_NE(
            std::find(lines.begin(), lines.end(),
                      "error: maps.7z: " + withoutLayoutRoot(c.failure(layout)) + " (modpak 1)"),
            lines.end())
            << result.out;
    }
}

TEST_F(ReleaseCheck, WithAKeyEveryManifestMustBeSignedAlike) {
    const SigningKey key;
    const std::vector<std::string> withKey = {"--key", key.publicKeyFile().string()};
    // Gives the three manifests the same statement, so a test can start from agreement and then
    // change one signature.
    const auto signAll = [&](const std::string& statement) {
        for (const char* name :
             {"zorvaconfigremote.json", "zorvafile.json", "zorvamodremote1.json"})
            key.signFile(dir / name, statement);
    };
    signAll("serial=3");
    const ProgramResult sound = check(withKey);
    EXPECT_EQ(sound.exitCode, 0) << sound.out;

    // Only this manifest moves to serial 4. The finding names it and measures it against the 3 of
    // zorvaconfigremote.json.
    key.signFile(dir / "zorvafile.json", "serial=4");
    const ProgramResult mixed = check(withKey);
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_TRUE(hasLineStarting(
        mixed.out, "error: zorvafile.json: serial 4, but zorvaconfigremote.json has 3"))
        << mixed.out;

    // Brings the serials back into agreement, so that the errors below come only from the removed
    // signature and the bare entry.
    signAll("serial=3");
    fs::remove(dir / "zorvamodremote1.json.minisig");
    // Changing the list after signing would spoil its signature, but that has just been removed.
    // Both errors are expected from one run, so a missing signature must not end the check early.
    list(R"({"modPakNum":1,"name":"maps.7z"})");
    const ProgramResult unsigned_ = check(withKey);
    EXPECT_EQ(unsigned_.exitCode, 1);
    EXPECT_TRUE(hasLineStarting(unsigned_.out, "error: zorvamodremote1.json: signature missing: "))
        << unsigned_.out;
    EXPECT_TRUE(hasLineStarting(
        unsigned_.out,
        "error: maps.7z: states no size and sha256; a client with the key refuses the release"))
        << unsigned_.out;
}

// Each signature must vouch for the manifest it stands beside, as a client with the key
// requires.
TEST_F(ReleaseCheck, WithAKeyEachSignatureMustNameItsManifest) {
    const SigningKey key;
    const std::vector<std::string> withKey = {"--key", key.publicKeyFile().string()};
    const std::string modPakList = "zorvamodremote1.json";
    const struct {
        std::string what;
        std::string statement; // of the modpak list's signature
        std::string line;      // the finding about it; empty when there is none
    } cases[] = {
        {"naming its manifest", "serial=3 file=zorvamodremote1.json", ""},
        {"naming another manifest", "serial=3 file=zorvafile.json",
         "error: zorvamodremote1.json: the signed statement is for zorvafile.json; a client with "
         "the key refuses it as zorvamodremote1.json"},
        {"naming no file", "serial=3",
         "error: zorvamodremote1.json: the signed statement names no file; a client with the key "
         "refuses it (sign it with file=zorvamodremote1.json in the trusted comment)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"zorvaconfigremote.json", "zorvafile.json"})
            key.signFile(dir / name, "serial=3");
        // The list is signed through sign, not signFile: a bare "serial=3" passes through signFile
        // in the other tests but counts as naming no file here. Only this way does the case's
        // statement decide the result.
        writeFile(dir / (modPakList + ".minisig"),
                  key.sign(readFile(dir / modPakList), c.statement));
        const ProgramResult result = check(withKey);
        EXPECT_EQ(result.exitCode, c.line.empty() ? 0 : 1) << result.out;
        // An empty start would match any output, so the sound case is judged by its exit code
        // alone.
        if (!c.line.empty()) {
            EXPECT_TRUE(hasLineStarting(result.out, c.line)) << result.out;
        }
    }
}

// Only plain files inside the folder are read: anything else is named before it is opened, so
// that neither a pipe nor a link to /dev/zero holds the check, and no link passes off a file
// from elsewhere as the release's. Each case breaks a copy of the sound release; each run is
// bounded, so that a check that waits fails instead of hanging.
TEST_F(ReleaseCheck, NamesEveryManifestOrModPakThatIsNotAPlainFileInsideTheFolder) {
    // Declared before the table because the cases capture it by reference and put their link
    // targets in it.
    const TempDir elsewhere;
    // Each break returns what it left standing, as the finding names it.
    const struct {
        std::string what;
        std::string name; // the manifest or modpak, and its path inside the folder
        std::function<std::string(const fs::path& release)> breakIt;
    } cases[] = {
        {"modpak a link to /dev/zero", "notes.txt",
         [&](const fs::path& release) {
             // The name must be free first, since create_symlink fails on one that exists.
             fs::remove(release / "notes.txt");
             fs::create_symlink("/dev/zero", release / "notes.txt");
             return "a link";
         }},
        {"modpak a link to the same bytes outside", "notes.txt",
         [&](const fs::path& release) {
             // The bytes equal the published ones, so size and hash would pass; the link itself is
             // what must be refused.
             writeFile(elsewhere / "notes.txt", "notes");
             fs::remove(release / "notes.txt");
             fs::create_symlink(elsewhere / "notes.txt", release / "notes.txt");
             return "a link";
         }},
        {"modpak a pipe", "notes.txt",
         [&](const fs::path& release) {
             fs::remove(release / "notes.txt");
             EXPECT_TRUE(makePipe(release / "notes.txt"));
             return "a pipe";
         }},
        {"modpak a directory", "notes.txt",
         [&](const fs::path& release) {
             fs::remove(release / "notes.txt");
             fs::create_directory(release / "notes.txt");
             return "a directory";
         }},
        {"modpak under a link to a folder inside", "mods/notes.txt",
         [&](const fs::path& release) {
             writeFile(release / "real" / "notes.txt", "notes");
             // The relative target is resolved from the link's own folder, so mods leads to real
             // inside the release. It is refused all the same, and the finding names the link
             // above the file instead of the file.
             fs::create_directory_symlink("real", release / "mods");
             writeFile(release / "zorvamodremote1.json",
                       R"([{"modPakNum":1,"name":"mods/notes.txt"}])");
             return "under the link " + (release / "mods").string();
         }},
        {"manifest a link to a sound copy outside", "zorvafile.json",
         [&](const fs::path& release) {
             writeFile(elsewhere / "zorvafile.json", readFile(release / "zorvafile.json"));
             fs::remove(release / "zorvafile.json");
             fs::create_symlink(elsewhere / "zorvafile.json", release / "zorvafile.json");
             return "a link";
         }},
        {"manifest a pipe", "zorvamodremote1.json",
         [&](const fs::path& release) {
             fs::remove(release / "zorvamodremote1.json");
             EXPECT_TRUE(makePipe(release / "zorvamodremote1.json"));
             return "a pipe";
         }},
    };
    // Takes any folder, unlike the fixture's check, because each case has its own copy and every
    // run here needs a bound.
    const auto checkOf = [](const fs::path& release) {
        return runProgram(tool, {"check", release.string()}, fs::current_path(), 60);
    };
    // Unbroken, the release is sound, given through a link to its folder too.
    fs::create_directory_symlink(dir.path(), elsewhere / "release");
    // A link to the release folder itself is accepted; the rule against links applies to what lies
    // below it.
    const ProgramResult throughLink = checkOf(elsewhere / "release");
    EXPECT_EQ(throughLink.exitCode, 0) << throughLink.out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir release;
        // A new copy for each case takes the place of SetUp here: rewriting files by name could
        // not undo a directory or a link left standing under such a name.
        fs::copy(dir.path(), release.path(), fs::copy_options::recursive);
        const std::string standing = c.breakIt(release.path());
        const ProgramResult result = checkOf(release.path());
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_TRUE(hasLineStarting(result.out, "error: " + c.name +
                                                    ": Not a plain file inside the release "
                                                    "folder: " +
                                                    (release / c.name).string() + " (" + standing +
                                                    ")"))
            << result.out;
    }
}

// With a key, a signature is read as clients download it: a plain file inside the folder no
// larger than their limit, or an error that names it.
TEST_F(ReleaseCheck, WithAKeyASignatureIsReadOnlyAsAPlainFileClientsDownload) {
    const SigningKey key;
    const std::vector<std::string> withKey = {"--key", key.publicKeyFile().string()};
    for (const char* name : {"zorvaconfigremote.json", "zorvafile.json", "zorvamodremote1.json"})
        key.signFile(dir / name, "serial=3");
    // A sound run first proves that key and signatures are in order, so the failures below come
    // from how the signature file is stored.
    const ProgramResult sound = check(withKey);
    EXPECT_EQ(sound.exitCode, 0) << sound.out;

    const TempDir elsewhere;
    const fs::path signature = dir / "zorvafile.json.minisig";
    const std::string signatureText = readFile(signature);
    writeFile(elsewhere / "zorvafile.json.minisig", signatureText);
    fs::remove(signature);
    fs::create_symlink(elsewhere / "zorvafile.json.minisig", signature);
    const ProgramResult linked = check(withKey);
    EXPECT_EQ(linked.exitCode, 1);
    EXPECT_TRUE(hasLineStarting(linked.out, "error: zorvafile.json: Not a plain file inside the "
                                            "release folder: " +
                                                signature.string() + " (a link)"))
        << linked.out;

    // The link goes first, because writing through it would change the file elsewhere and leave
    // the link in place. The valid text is then padded to one byte over the limit, the smallest
    // size that must be refused.
    fs::remove(signature);
    writeFile(signature, signatureText);
    fs::resize_file(signature, signatureSizeLimit + 1);
    const ProgramResult large = check(withKey);
    EXPECT_EQ(large.exitCode, 1);
    // The finding is filed under the manifest, while the path in it is that of the signature.
    EXPECT_TRUE(
        hasLineStarting(large.out, "error: zorvafile.json: Larger than the limit of " +
                                       std::to_string(signatureSizeLimit) +
                                       " bytes that clients download: " + signature.string() +
                                       " (" + std::to_string(signatureSizeLimit + 1) + " bytes)"))
        << large.out;
}

TEST_F(ReleaseCheck, JsonGivesOneObjectPerFinding) {
    fs::remove(dir / "notes.txt");
    const ProgramResult result = check({"--json"});
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<std::string> lines = linesOf(result.out);
    // An assertion that ends the test, because the lines are indexed below and fewer than four
    // would be read out of bounds. They are one info, one warning, one error and the summary; no
    // "sound" line appears.
    ASSERT_EQ(lines.size(), 4u) << result.out;
    // Only the start is compared, since the rest of this finding depends on the packed size.
    EXPECT_EQ(
        lines[0].rfind(
            R"({"severity":"info","subject":"maps.7z","modPakNum":1,"finding":"1 files, )", 0),
        0u);
    // The warning rests on the name alone, so it appears although the file is gone.
    EXPECT_EQ(lines[1],
              R"({"severity":"warning","subject":"notes.txt","modPakNum":2,"finding":"clients )"
              R"(store this file as it is, not unpacked: they unpack only names ending in )"
              R"(\".7z\" exactly"})");
    EXPECT_EQ(lines[2], R"({"severity":"error","subject":"notes.txt","modPakNum":2,)"
                        R"("finding":"published file missing: )" +
                            (dir / "notes.txt").string() + R"("})");
    // The missing modpak still counts among the 2, but only maps.7z adds to the bytes. Values that
    // are absent are written as null.
    EXPECT_EQ(lines[3], R"({"summary":{"modPaks":2,"bytes":)" +
                            std::to_string(fs::file_size(dir / "maps.7z")) +
                            R"(,"serial":null,"expires":null,"keyId":null}})");
}

// A name that is not UTF-8 still makes a JSON line: each byte outside a UTF-8 character is
// written as the text \xNN, while a UTF-8 name stays as it is.
TEST_F(ReleaseCheck, JsonLinesStayJsonForNamesThatAreNotUtf8) {
    // The last two entries are ordinary literals because a raw one would keep \xE9 as four
    // characters. The byte E9 followed by a dot is not UTF-8, while C3 A9 is one complete
    // character.
    list(R"({"modPakNum":1,"name":"maps.7z"},{"modPakNum":2,"name":"notes.txt"},)"
         "{\"modPakNum\":3,\"name\":\"caf\xE9.7z\"},{\"modPakNum\":4,\"name\":\"caf\xC3\xA9.7z\"}");
    const ProgramResult result = check({"--json"});
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<std::string> lines = linesOf(result.out);
    const std::string missing = R"(,"finding":"published file missing: )" + dir.path().string();
    // The doubled backslash is the JSON escape for one, so a reader of the line gets the text
    // caf\xE9.7z. The replacement applies to the subject and to the path inside the finding alike.
    const std::string expected[] = {
        R"({"severity":"error","subject":"caf\\xE9.7z","modPakNum":3)" + missing +
            R"(/caf\\xE9.7z"})",
        "{\"severity\":\"error\",\"subject\":\"caf\xC3\xA9.7z\",\"modPakNum\":4" + missing +
            "/caf\xC3\xA9.7z\"}",
    };
    for (const std::string& line : expected)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << '\n'
                                                                            << result.out;
}

} // namespace
} // namespace zorva::test
