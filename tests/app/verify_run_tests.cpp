// Whole headless runs of --verify and --repair against a signed release served on 127.0.0.1:
// each kind of damage is told exactly and put back byte for byte from the one modpak that
// holds it, the player's files and the local record stay as they are, and an index that does
// not match its signature or serial, or names a place outside, is refused before anything is
// read or fetched.
#include "links.h"
#include "manifest.h"
#include "released_file.h"
#include "served_release.h"
#include "signing_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zorva::test {
namespace {

// What the installation holds once the release is applied: modpak 2 replaces city.map of
// modpak 1 and its file list removes old.map; modpak 3 is a single file.
const std::vector<ReleasedFile> installedFiles = {
    {"maps/harbour.map", 1, "harbour, from the base"},
    {"readme.txt", 1, "read me first"},
    {"maps/city.map", 2, "city, as modpak 2 replaced it"},
    {"bin/tool.dat", 2, std::string(300000, 't')},
    {"notes.txt", 3, "release notes"},
};

// The three manifests plus the index of files. A check or repair fetches them with their
// signatures, and none of them may remain in the installation afterwards.
const char* const signedDocuments[] = {"zorvaconfigremote.json", "zorvafile.json",
                                       "zorvamodremote1.json", "zorvacontent.json"};

using PackedFiles = std::vector<std::pair<std::string, std::string>>;

const PackedFiles baseFiles = {{"maps/harbour.map", "harbour, from the base"},
                               {"maps/city.map", "city, first version"},
                               {"maps/old.map", "old map"},
                               {"readme.txt", "read me first"}};

ContentIndex installedIndex() {
    ContentIndex index;
    for (const ReleasedFile& file : installedFiles)
        index.push_back(file.indexed());
    return index;
}

class VerifyRun : public testing::Test, protected ServedRelease {
protected:
    void SetUp() override {
        configureClient();
        fs::copy_file(key.publicKeyFile(), installRoot / "zorvakey.pub");
        publishArchive("base.7z", baseFiles);
        publishArchive("maps.7z", {{"maps/city.map", "city, as modpak 2 replaced it"},
                                   {"bin/tool.dat", std::string(300000, 't')}});
        publish("notes.txt", "release notes");
        publishRelease();
        const ProgramResult installed = update();
        ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
        writeFile(installRoot / "saves" / "slot1.sav", "the player's game");
        record = readFile(installRoot / "zorvamodlocal.json");
        config = readFile(installRoot / "zorvaconfig.json");
        requestsBefore = server.requests().size();
    }

    // Under Wine a host's link back to the folder is a folder like any other, which a walk of
    // the tree would enter for ever: the host removes the tree, the link itself.
    void TearDown() override { removeHostTree(installRoot); }

    // The manifests and the index of the installed files (or the one given), each signed with
    // serial 5.
    void publishRelease(const ContentIndex& index = installedIndex()) const {
        publishManifests("[" + modPakEntry(1, "base.7z") + "," + modPakEntry(2, "maps.7z") + "," +
                             modPakEntry(3, "notes.txt") + "]",
                         R"([{"modPakNum":2,"name":"maps/old.map","isDirectory":false}])");
        publishIndex(index);
        signRelease("serial=5");
    }

    // The release with base.7z holding the file too, and the index listing it at `path`.
    void publishBaseHolding(const std::string& name, const std::string& bytes,
                            const std::string& path) const {
        fs::remove(releaseDir / "base.7z");
        PackedFiles files = baseFiles;
        files.emplace_back(name, bytes);
        publishArchive("base.7z", files);
        ContentIndex index = installedIndex();
        index.push_back({path, 1, bytes.size(), sha256OfBytes(bytes)});
        publishRelease(index);
    }

    std::string modPakEntry(int number, const std::string& name) const {
        // Size and digest are read from the published file, which must therefore exist before the
        // entry is made. For notes.txt the entry states modpak 3 and size 13. The name goes into
        // the JSON unescaped, so it must hold no quote or backslash.
        const fs::path file = releaseDir / name;
        return R"({"modPakNum":)" + std::to_string(number) + R"(,"name":")" + name +
               R"(","size":)" + std::to_string(fs::file_size(file)) + R"(,"sha256":")" +
               sha256Of(file) + R"("})";
    }

    void publishIndex(const ContentIndex& index) const {
        // Leaves the signature alone. A changed index no longer matches the old one until
        // signRelease has run again.
        publish("zorvacontent.json", contentIndexText(index));
    }

    void signRelease(const std::string& statement) const {
        // All four get the same statement, since documents with different serials are refused as a
        // mixed release.
        for (const char* name : signedDocuments)
            key.signFile(releaseDir / name, statement);
    }

    // The published files the runs since the installation asked for, in order.
    std::vector<std::string> requestedSince() const {
        std::vector<std::string> names;
        const std::vector<std::string> requests = server.requests();
        for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
            const std::string& line = requests[i];
            // Cuts the name out of the request line. In "GET /maps.7z HTTP/1.1" the first slash is
            // at 4, so the name starts at 5 and runs to the space at 12, which gives "maps.7z".
            const std::size_t start = line.find('/') + 1;
            names.push_back(line.substr(start, line.find(' ', start) - start));
        }
        return names;
    }

    std::vector<std::string> modPaksRequestedSince() const {
        // Drops the documents and signatures but keeps order and repeats, so a modpak fetched
        // twice would fail the comparison with the expected list.
        std::vector<std::string> modPaks;
        for (const std::string& name : requestedSince())
            if (name == "base.7z" || name == "maps.7z" || name == "notes.txt")
                modPaks.push_back(name);
        return modPaks;
    }

    // The run changed nothing of its own in the installation.
    void expectNothingOfItsOwnLeft() const {
        // The record and configuration are compared with the copies SetUp took after the update. A
        // repair puts files back without recording a modpak anew.
        EXPECT_EQ(readFile(installRoot / "zorvamodlocal.json"), record);
        EXPECT_EQ(readFile(installRoot / "zorvaconfig.json"), config);
        EXPECT_EQ(readFile(installRoot / "saves" / "slot1.sav"), "the player's game");
        EXPECT_FALSE(exists("zorvaupdater.next"));
        for (const char* name : signedDocuments) {
            EXPECT_FALSE(exists(name)) << name;
            EXPECT_FALSE(exists(std::string(name) + ".minisig")) << name;
        }
    }

    SigningKey key;
    std::string record;
    std::string config;
    // Tests move this forward before each run, so that requestedSince covers that run alone.
    std::size_t requestsBefore = 0;
};

// The lines of a run that are not its steps' own.
std::vector<std::string> findingLines(const std::string& out) {
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(out))
        if (line.rfind("[1/1] Missing: ", 0) == 0 || line.rfind("[1/1] Differs: ", 0) == 0)
            lines.push_back(line.substr(6));
    return lines;
}

void makeReadOnly(const fs::path& file) {
    // The given permissions replace the old ones, so the write bit goes for the owner too.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// One kind of damage and what both modes must make of it. An empty `found` means a check exits
// with 0, and an empty `left` means a repair does.
struct Damage {
    const char* what;
    std::function<void(const fs::path& root)> make;
    std::vector<std::string> found;   // the check's findings, in the order of the index
    std::vector<std::string> fetched; // the modpaks a repair fetches
    std::vector<std::string> left;    // paths a repair leaves as they are
};

// Shared by the check and the repair test. The changed byte in harbour.map keeps the length at 22,
// so only the digest gives it away, while the truncated tool.dat differs in size as well. Rows
// without findings show what is no damage: a changed file mode, a file the player added, and a
// removed file that came back.
const std::vector<Damage> damages = {
    {"none", [](const fs::path&) {}, {}, {}, {}},
    {"a byte changed",
     [](const fs::path& root) { writeFile(root / "maps/harbour.map", "harbour, from the basE"); },
     {"Differs: maps/harbour.map"},
     {"base.7z"},
     {}},
    {"a file truncated",
     [](const fs::path& root) { fs::resize_file(root / "bin/tool.dat", 1000); },
     {"Differs: bin/tool.dat"},
     {"maps.7z"},
     {}},
    {"a file missing, and one of the single-file modpak",
     [](const fs::path& root) {
         // The two files come from different modpaks, so a repair has to fetch both base.7z and
         // notes.txt, but not maps.7z.
         fs::remove(root / "readme.txt");
         fs::remove(root / "notes.txt");
     },
     {"Missing: readme.txt", "Missing: notes.txt"},
     {"base.7z", "notes.txt"},
     {}},
    {"an empty directory where a file was",
     [](const fs::path& root) {
         // The file has to go first, as a directory cannot be created over it. An empty directory
         // holds nothing of the player's, so a repair may replace it with the file.
         fs::remove(root / "maps/harbour.map");
         fs::create_directory(root / "maps/harbour.map");
     },
     {"Differs: maps/harbour.map (a directory stands there)"},
     {"base.7z"},
     {}},
    {"a directory with the player's files where a file was",
     [](const fs::path& root) {
         fs::remove(root / "readme.txt");
         // This directory has content, so a repair leaves it standing and ends with 2. The modpak
         // is fetched all the same.
         writeFile(root / "readme.txt" / "mine.txt", "the player's note");
     },
     {"Differs: readme.txt (a directory stands there)"},
     {"base.7z"},
     {"readme.txt"}},
    {"a file made read-only",
     [](const fs::path& root) { makeReadOnly(root / "maps/city.map"); },
     {},
     {},
     {}},
    {"a file made read-only and changed",
     [](const fs::path& root) {
         // Changed before it is made read-only, because an ordinary user could not write to it
         // afterwards. A repair must replace the file in spite of its mode.
         writeFile(root / "maps/city.map", "city, changed by hand");
         makeReadOnly(root / "maps/city.map");
     },
     {"Differs: maps/city.map"},
     {"maps.7z"},
     {}},
    {"a file the player added",
     [](const fs::path& root) { writeFile(root / "mods/mine.pak", "m"); },
     {},
     {},
     {}},
    {"the file a later modpak replaced holds the earlier version",
     [](const fs::path& root) { writeFile(root / "maps/city.map", "city, first version"); },
     {"Differs: maps/city.map"},
     {"maps.7z"},
     {}},
    {"a file a file list removed is back",
     [](const fs::path& root) { writeFile(root / "maps/old.map", "old map"); },
     {},
     {},
     {}},
};

// Long contents are told by their size and a hash, so that a failure stays readable.
std::string fingerprint(const std::string& bytes) {
    // The 300,000 bytes of tool.dat turn into their size and a hash, while shorter contents stay
    // readable as they are. The hash is only compared with others made in this same process.
    if (bytes.size() <= 64)
        return bytes;
    return std::to_string(bytes.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>{}(bytes));
}

// Every file of the installation as it is on the disk, the player's included; the run log,
// which every run adds to, left out.
std::map<std::string, std::string> filesUnder(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        // The key is the path relative to the root with forward slashes, the form ReleasedFile
        // uses, so both can be compared directly. Empty directories and file modes do not show in
        // the result.
        const std::string name = entry.path().lexically_relative(root).generic_string();
        if (entry.is_regular_file() && name != "zorvaupdater.log")
            files[name] = fingerprint(readFile(entry.path()));
    }
    return files;
}

TEST_F(VerifyRun, TellsEachKindOfDamageExactly) {
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        TempDir copy;
        fs::copy(installRoot, copy / "kept", fs::copy_options::recursive);
        damage.make(installRoot);
        const std::map<std::string, std::string> before = filesUnder(installRoot);
        requestsBefore = server.requests().size();
        const ProgramResult verified = update({"--verify"});
        EXPECT_EQ(verified.exitCode, damage.found.empty() ? 0 : 2) << verified.out << verified.err;
        EXPECT_EQ(findingLines(verified.out), damage.found);
        const std::vector<std::string> lines = linesOf(verified.out);
        ASSERT_GE(lines.size(), 3U);
        EXPECT_EQ(lines.front(), "[0/1] Checking files");
        EXPECT_EQ(lines[lines.size() - 2], "[1/1] Checked files");
        EXPECT_EQ(lines.back().rfind("Checked 5 files, ", 0), 0U) << lines.back();
        EXPECT_EQ(filesUnder(installRoot), before);
        EXPECT_TRUE(modPaksRequestedSince().empty());
        expectNothingOfItsOwnLeft();
        removeHostTree(installRoot);
        fs::rename(copy / "kept", installRoot);
    }
}

TEST_F(VerifyRun, RepairPutsBackOnlyTheDamagedFilesFromTheModPaksThatHoldThem) {
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        TempDir copy;
        fs::copy(installRoot, copy / "kept", fs::copy_options::recursive);
        damage.make(installRoot);
        std::map<std::string, std::string> expected = filesUnder(installRoot);
        for (const ReleasedFile& file : installedFiles)
            if (std::find(damage.left.begin(), damage.left.end(), file.path) == damage.left.end())
                expected[file.path] = fingerprint(file.bytes);
        requestsBefore = server.requests().size();
        const ProgramResult repaired = update({"--repair"});
        EXPECT_EQ(repaired.exitCode, damage.left.empty() ? 0 : 2) << repaired.out << repaired.err;
        EXPECT_EQ(findingLines(repaired.out), damage.found);
        EXPECT_EQ(modPaksRequestedSince(), damage.fetched);
        EXPECT_EQ(filesUnder(installRoot), expected);
        for (const std::string& left : damage.left)
            EXPECT_NE(repaired.out.find("Not repaired: " + left +
                                        " (a directory with content "
                                        "stands there)"),
                      std::string::npos)
                << repaired.out;
        if (!damage.found.empty()) {
            EXPECT_NE(
                linesOf(repaired.out)
                    .back()
                    .find("Repaired " + std::to_string(damage.found.size() - damage.left.size())),
                std::string::npos)
                << repaired.out;
        }
        expectNothingOfItsOwnLeft();
        // A second check finds only what was left.
        const ProgramResult again = update({"--verify"});
        EXPECT_EQ(findingLines(again.out).size(), damage.left.size()) << again.out;
        removeHostTree(installRoot);
        fs::rename(copy / "kept", installRoot);
    }
}

TEST_F(VerifyRun, SummaryTellsTheTotals) {
    fs::remove(installRoot / "readme.txt");
    const ProgramResult verified = update({"--verify"});
    EXPECT_EQ(verified.exitCode, 2);
    // 300,000 + 22 + 29 + 13 bytes are read; the missing file is not.
    EXPECT_EQ(linesOf(verified.out).back(),
              "Checked 5 files, 300,064 bytes: 1 missing, 0 differing.");
    const ProgramResult repaired = update({"--repair"});
    EXPECT_EQ(repaired.exitCode, 0);
    EXPECT_EQ(linesOf(repaired.out),
              (std::vector<std::string>{
                  "[0/1] Checking files", "[1/1] Missing: readme.txt", "[1/1] Checked files",
                  "[1/3] Fetching modpak 1", "[2/3] Restoring files of modpak 1",
                  "[2/3] Repaired: readme.txt",
                  "Checked 5 files, 300,064 bytes: 1 missing, 0 differing. Repaired 1 file."}));
}

TEST_F(VerifyRun, AModPakThatDoesNotHoldTheIndexedFileIsToldNotGuessed) {
    writeFile(installRoot / "readme.txt", "damaged");
    // The index says readme.txt comes from modpak 2, which does not hold it.
    ContentIndex index;
    for (const ReleasedFile& file : installedFiles) {
        index.push_back(file.indexed());
        if (file.path == "readme.txt")
            index.back().modPakNum = 2;
    }
    publishIndex(index);
    signRelease("serial=5");
    const ProgramResult repaired = update({"--repair"});
    EXPECT_EQ(repaired.exitCode, 2) << repaired.out;
    EXPECT_NE(repaired.out.find("Not repaired: readme.txt (modpak 2 does not hold it as the "
                                "release's index states)"),
              std::string::npos)
        << repaired.out;
    EXPECT_EQ(readFile(installRoot / "readme.txt"), "damaged");
    expectNothingOfItsOwnLeft();
}

TEST_F(VerifyRun, RefusesAnIndexThatCannotBeTrusted) {
    struct Refusal {
        const char* what;
        std::function<void()> publish;
        std::string message;
    };
    const std::vector<Refusal> refusals = {
        {"changed after signing",
         [this] { publish("zorvacontent.json", readFile(releaseDir / "zorvacontent.json") + " "); },
         "Signature of zorvacontent.json does not match it"},
        {"signed with another serial",
         [this] { key.signFile(releaseDir / "zorvacontent.json", "serial=6"); },
         "Release refused: zorvaconfigremote.json has serial 5, zorvacontent.json 6"},
        {"not published", [this] { fs::remove(releaseDir / "zorvacontent.json"); },
         "The check could not be made: the release's index of files, zorvacontent.json, could "
         "not be fetched: Download failed for " +
             server.url() + "zorvacontent.json: HTTP response code said error"},
        {"naming a place outside the installation",
         [this] {
             publishIndex({{"../outside.txt", 1, 6, sha256OfBytes("secret")},
                           {"readme.txt", 1, 13, sha256OfBytes("read me first")}});
             signRelease("serial=5");
         },
         "The check could not be made: Blocked content index entry outside installation root: "
         "../outside.txt"},
        // The modpak holds what the paths name, so that a repair would have a file to put there.
        {"climbing out of a folder not made yet into a folder on another disk",
         [this] {
             publishBaseHolding("out/escaped.txt", "escaped", "nonexist/../out/escaped.txt");
         },
         "The check could not be made: Blocked content index entry outside installation root: "
         "nonexist/../out/escaped.txt"},
        {"climbing out of a folder not made yet into a link back to the root",
         [this] {
             publishBaseHolding("self/zorvamodlocal.json", "[]",
                                "nonexist/../self/zorvamodlocal.json");
         },
         "The check could not be made: Blocked content index entry that would replace one of the "
         "updater's own files: nonexist/../self/zorvamodlocal.json"},
        {"naming a place inside the installation from the root of the disk",
         [this] {
             publishRelease(
                 {{(installRoot / "readme.txt").string(), 1, 13, sha256OfBytes("read me first")}});
         },
         "The check could not be made: Blocked content index entry outside installation root: " +
             (installRoot / "readme.txt").string()},
        {"listing a file twice",
         [this] {
             ContentIndex index = installedIndex();
             index.push_back(index[1]);
             publishRelease(index);
         },
         "The check could not be made: Blocked content index entry listed twice: readme.txt"},
    };
    // The player's links: a folder on another disk, and one back to the game's own folder.
    const fs::path elsewhere = scratch / "elsewhere";
    writeFile(elsewhere / "canary.txt", "the player's other disk");
    makeHostSymbolicLink(elsewhere, installRoot / "out");
    makeHostSymbolicLink(".", installRoot / "self");
    writeFile(scratch / "outside.txt", "not the game's");
    writeFile(installRoot / "readme.txt", "damaged");
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        refusal.publish();
        for (const char* option : {"--verify", "--repair"}) {
            requestsBefore = server.requests().size();
            const ProgramResult run = update({option});
            EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
            EXPECT_EQ(linesOf(run.out).back(), refusal.message);
            EXPECT_TRUE(modPaksRequestedSince().empty());
            EXPECT_EQ(readFile(installRoot / "readme.txt"), "damaged");
            EXPECT_EQ(readFile(scratch / "outside.txt"), "not the game's");
            EXPECT_EQ(readFile(elsewhere / "canary.txt"), "the player's other disk");
            EXPECT_FALSE(fs::exists(elsewhere / "escaped.txt"));
            expectNothingOfItsOwnLeft();
        }
        publishRelease();
    }
}

// The bytes a whole body took and the seconds it took them in, as the server saw it.
std::pair<double, double> bodyPace(const std::vector<std::string>& bodies,
                                   const std::string& name) {
    for (auto body = bodies.rbegin(); body != bodies.rend(); ++body) {
        if (body->rfind("GET /" + name + " ", 0) != 0)
            continue;
        const std::size_t bytesAt = body->find('\t') + 1;
        const std::size_t secondsAt = body->find('\t', bytesAt) + 1;
        return {std::stod(body->substr(bytesAt, secondsAt - bytesAt - 1)),
                std::stod(body->substr(secondsAt))};
    }
    return {0, 0};
}

// A repair downloads whole modpaks, held to the cap an update takes: the command line's over
// zorvaconfig.json's. The body is more than twice what the sockets' buffers take ahead of the
// client, so the pace the server sees is the client's; uncapped, a loopback body goes at
// hundreds of megabytes a second.
TEST_F(VerifyRun, ARepairTakesTheRateCapOfAnUpdate) {
    const std::string bytes = patterned(std::size_t{24} * 1000 * 1000);
    const double cap = 8.0 * 1024 * 1024;
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::string configured; // added to zorvaconfig.json
    } rows[] = {
        {"in zorvaconfig.json", {}, R"(,"limitRate":"8M")"},
        {"in both, the command line's", {"--limit-rate", "8M"}, R"(,"limitRate":"1G")"},
    };
    int row = 0;
    for (const auto& [what, options, configured] : rows) {
        SCOPED_TRACE(what);
        // A modpak of the row's own, applied and then lost.
        const std::string name = "big" + std::to_string(row++) + ".bin";
        publish(name, bytes);
        publish("zorvamodremote1.json",
                "[" + modPakEntry(1, "base.7z") + "," + modPakEntry(2, "maps.7z") + "," +
                    modPakEntry(3, "notes.txt") + "," + modPakEntry(4, name) + "]");
        ContentIndex index = installedIndex();
        index.push_back({name, 4, bytes.size(), sha256OfBytes(bytes)});
        publishIndex(index);
        signRelease("serial=5");
        writeFile(installRoot / "zorvamodlocal.json", record.substr(0, record.rfind(']')) +
                                                          R"(,{"modPakNum":4,"name":")" + name +
                                                          R"("}])");
        configureClient(configured);
        std::vector<std::string> arguments{"--repair"};
        arguments.insert(arguments.end(), options.begin(), options.end());

        const ProgramResult repaired = update(arguments);
        EXPECT_EQ(repaired.exitCode, 0) << repaired.out << repaired.err;
        EXPECT_TRUE(readFile(installRoot / name) == bytes);
        const auto [sent, seconds] = bodyPace(server.bodies(), name);
        EXPECT_EQ(sent, static_cast<double>(bytes.size()));
        EXPECT_LT(sent, 4 * cap * seconds) << seconds << " seconds";
    }
}

TEST_F(VerifyRun, AConfiguredCapThatIsNotARateStopsTheCheckBeforeAnyRequest) {
    const std::string configured = configureClient(R"(,"limitRate":"fast")");
    for (const char* option : {"--verify", "--repair"}) {
        const ProgramResult run = update({option});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(linesOf(run.out).back(), "Invalid limitRate in zorvaconfig.json: fast (bytes per "
                                           "second, at least 2K, as in 500K or 2M)");
        EXPECT_TRUE(requestedSince().empty());
        EXPECT_EQ(readFile(installRoot / "zorvaconfig.json"), configured);
    }
}

// zorvaconfig.json is the updater's to rewrite: never checked nor put back, however the index
// reaches it.
TEST_F(VerifyRun, NeverChecksOrRepairsTheConfigurationThroughALinkEither) {
    makeHostSymbolicLink(".", installRoot / "self");
    for (const char* path : {"zorvaconfig.json", "self/zorvaconfig.json"}) {
        SCOPED_TRACE(path);
        publishBaseHolding(path, R"({"zorvaVersion":3,"url":"elsewhere","os":"linux"})", path);
        for (const char* option : {"--verify", "--repair"}) {
            const ProgramResult run = update({option});
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
            EXPECT_EQ(linesOf(run.out).back().rfind("Checked 5 files, ", 0), 0U) << run.out;
            expectNothingOfItsOwnLeft();
        }
    }
}

// The check fetches into the running user's own folder, and the repair takes each modpak and
// its files out of it in a folder of its own below it. Whatever else stands at those places
// goes first and is never followed (where the platform keeps links, the run stops instead);
// another user's folder that cannot be removed stops the run before anything is fetched; a
// repair that fails leaves nothing there.
TEST_F(VerifyRun, TheWorkingFolderIsTheRunningUsersAlone) {
    const fs::path working = installRoot / "zorvaupdater.next";
    const fs::path outside = scratch / "outside";
    writeFile(outside / "files" / "kept.txt", "the player's");
    // Files the runner may write, as the player's own are.
    (void)handTo(LocalUser::ordinary, outside);
    const std::string base = readFile(releaseDir / "base.7z");
    const std::string repaired = "Checked 5 files, 300,064 bytes: 0 missing, 1 differing. "
                                 "Repaired 1 file.";
    const auto unmade = [](const fs::path& folder) {
        return "Unable to make the updater's working folder: " + folder.string();
    };
    const auto linkTo = [&](const fs::path& link) {
        return keepsLinksLeadingOutside() ? unmade(link) : repaired;
    };
    const auto nothing = [] {};
    const bool linksStay = keepsLinksLeadingOutside();
    const struct {
        const char* what;
        RootSharing sharing;
        std::function<void()> plant;
        bool anotherUsers; // the folder is another user's, who lets everyone write in it
        std::string lastLine;
        bool stays; // what stood at the folder's place is there after the run
    } rows[] = {
        {"nothing", RootSharing::none, nothing, false, repaired, false},
        {"a file", RootSharing::none, [&] { writeFile(working, "in the way"); }, false, repaired,
         false},
        {"a link to a folder outside", RootSharing::none,
         [&] { makeHostSymbolicLink(outside, working); }, false, linkTo(working), linksStay},
        {"a link where modpak 1's own folder goes", RootSharing::none,
         [&] {
             fs::create_directories(working);
             makeHostSymbolicLink(outside, working / "repair-1");
         },
         false, linkTo(working / "repair-1"), linksStay},
        {"another user's folder, in a root every user may write in", RootSharing::writableByAll,
         [&] { fs::create_directories(working); }, true, repaired, false},
        {"another user's folder, in a root shared as a temporary folder is",
         RootSharing::temporaryFolder, [&] { fs::create_directories(working); }, true,
         unmade(working), true},
        {"nothing, and modpak 1 no longer published", RootSharing::none,
         [&] { fs::remove(releaseDir / "base.7z"); }, false,
         "Download failed for " + server.url() + "base.7z: HTTP response code said error", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        removeHostTree(working);
        writeFile(releaseDir / "base.7z", base);
        writeFile(installRoot / "readme.txt", "damaged");
        row.plant();
        const bool shared = shareInstallation(installRoot, row.sharing);
        const bool claimed = !row.anotherUsers || handTo(LocalUser::another, working);
        if ((!shared && row.sharing != RootSharing::none) || !claimed) {
            std::cout << "[ SKIPPED  ] " << row.what << ": the tests cannot change owners\n";
            continue;
        }
        if (row.anotherUsers)
            fs::permissions(working, fs::perms::all);

        const ProgramResult run = runAsOrdinaryUser(
            updaterProgram(), headlessArguments({"--repair"}), scratch.path(), {});
        const bool isRepaired = row.lastLine == repaired;
        EXPECT_EQ(run.exitCode, isRepaired ? 0 : 1) << run.out << run.err;
        EXPECT_EQ(linesOf(run.out).back(), row.lastLine);
        EXPECT_EQ(readFile(installRoot / "readme.txt"), isRepaired ? "read me first" : "damaged");
        // Nothing was removed or written outside, or through a link.
        const fs::path kept = outside / "files" / "kept.txt";
        EXPECT_TRUE(fs::exists(kept) && readFile(kept) == "the player's");
        EXPECT_EQ(std::distance(fs::recursive_directory_iterator(outside),
                                fs::recursive_directory_iterator()),
                  2);
        EXPECT_EQ(fs::exists(fs::symlink_status(working)), row.stays);
        if (row.sharing != RootSharing::none)
            fs::permissions(installRoot, fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
    }
}

} // namespace
} // namespace zorva::test
