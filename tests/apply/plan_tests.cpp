// The update plan and the modpak loop, with published files copied from a local folder.
#include "apply.h"
#include "loopback_server.h"
#include "program_texts.h"
#include "small_file_system.h"
#include "test_archives.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace zorva::test {
namespace {

// A run that applied something is expected to end with this line; a run that finds nothing pending
// ends with the upToDate text instead.
const std::string allSetLine = "success: " + allSet;

// Keeps every report as the line a headless run would print.
class RecordedReports : public RunReports {
public:
    void reportProgress(const ProgressStep& step) override {
        // The count comes first and the step's own text after it: done 1, total 4 and "Fetching
        // modpak 9" give "[1/4] Fetching modpak 9". The tests compare these lines as whole
        // strings.
        lines.push_back("[" + std::to_string(step.done) + "/" + std::to_string(step.total) + "] " +
                        step.text);
    }
    void reportSuccess(const std::string& text) override { lines.push_back("success: " + text); }
    void reportFailure(const Failure& failure) override {
        lines.push_back(std::string("failure: ") + failure.what());
    }
    Lines lines;
};

// Where the file system puts a path, as the loop judges it: links followed, `..` applied.
fs::path resolved(const fs::path& path) {
    // weakly_canonical follows links for the part of the path that exists and applies `..` by name
    // to the rest. The file itself may therefore be missing, as an evil.pak that nobody fetched
    // is.
    const fs::path canonical = fs::weakly_canonical(path);
    // A path that ends in a separator has an empty file name. Taking the parent drops only that
    // separator, so "root/" and "root" compare equal.
    return canonical.has_filename() ? canonical : canonical.parent_path();
}

// Runs the plan and the loop against two folders: `root` is the installation, `release` holds what
// can be fetched. A test publishes files, calls runLoop, then compares the report lines, the fetch
// lists and the files left in `root`. Nothing needs a network, because the fetch is a file copy.
class ModPakLoopTest : public testing::Test {
protected:
    // Publishes nothing but what the test puts in `release`; a missing file fails the fetch.
    UpdateTarget target() {
        // The fetch keeps a pointer to the fixture, so the target must not outlive the test. It
        // takes `root` as it is now: a test that changes `root` has to do so before it asks for a
        // target.
        return UpdateTarget{
            root, "base/",
            [this](const std::string& url, const fs::path& destination, const FetchRules& rules) {
                // Noted before the file is looked for, so a fetch that fails counts as well. Tests
                // rely on this to prove that a name was never asked for.
                fetchedUrls.push_back(url);
                sizeLimits.push_back(rules.sizeLimit);
                // Only the last part of the destination picks the source. A modpak is thus found
                // whether it is fetched to its own place, to a subfolder or to the updater's
                // waiting folder: root/zorvaupdater.next/two.pak is copied from release/two.pak.
                const fs::path source = release / destination.filename();
                if (!fs::exists(source))
                    throw Failure("not published: " + url);
                // Without this option copy_file reports an error when the destination exists, as
                // it may when an earlier run failed and left its modpak list in the root.
                fs::copy_file(source, destination, fs::copy_options::overwrite_existing);
            }};
    }

    void publish(const std::string& name, const std::string& bytes) {
        writeFile(release / name, bytes);
    }

    // Only the modpak list has to be fetched; the file list and the remote configuration are put
    // straight into the root. That is why the modpak list is the only manifest in the recorded
    // fetches.
    void publishManifests(const std::string& modList, const std::string& fileList = "[]") {
        publish("zorvamodremote1.json", modList);
        writeFile(root / "zorvafile.json", fileList);
        writeFile(root / "zorvaconfigremote.json", R"({"os":"","url":"","zorvaVersion":3})");
    }

    Lines runLoop() {
        UpdatePlan plan;
        const UpdateTarget updateTarget = target();
        // An error here leaves runLoop as an exception, since loadPlan is given no reports. A
        // failure inside the loop instead becomes the last of the returned lines.
        loadPlan(plan, updateTarget);
        RecordedReports reports;
        applyModPaks(plan, updateTarget, reports);
        return reports.lines;
    }

    // True only while all three are there. False tells that at least one is gone, not that all
    // are; the first test below checks each file by itself.
    bool manifestsRemain() const {
        return fs::exists(root / "zorvafile.json") && fs::exists(root / "zorvamodremote1.json") &&
               fs::exists(root / "zorvaconfigremote.json");
    }

    // Each test has its own scratch folder: the root and whatever must survive beside it
    // live there, so a name that climbs out of the root names something the test watches.
    TempDir scratch;
    // `scratch` has to stay declared above these two paths: members are initialised in the order
    // of their declaration, and both are built from it.
    fs::path root = scratch / "root";
    fs::path release = scratch / "release";
    std::vector<std::string> fetchedUrls;
    // Filled by the fetch of target(), one entry a call in the same order as the URLs, with
    // nullopt where the rules set no limit.
    std::vector<std::optional<std::uintmax_t>> sizeLimits;

    // Only the root is made here. The release folder appears with the first published file,
    // because writeFile makes the folders it needs.
    ModPakLoopTest() { fs::create_directories(root); }
};

TEST_F(ModPakLoopTest, AppliesPendingModPaksInListOrderAndRecordsEach) {
    publishManifests(R"([{"modPakNum":9,"name":"nine.pak"},{"modPakNum":7,"name":"seven.pak"}])");
    publish("nine.pak", "9");
    publish("seven.pak", "7");

    // Each pending modpak counts for two steps, so two modpaks give a total of 4. The count rises
    // once after "Preparing" and once when the modpak is applied. Number 9 comes before 7 because
    // the list's order decides, not the numbers.
    EXPECT_EQ(runLoop(),
              (Lines{"[0/4] Starting", "[0/4] Preparing modpak 9", "[1/4] Fetching modpak 9",
                     "[1/4] Applying modpak 9", "[2/4] Applied modpak 9",
                     "[2/4] Preparing modpak 7", "[3/4] Fetching modpak 7",
                     "[3/4] Applying modpak 7", "[4/4] Applied modpak 7", allSetLine}));
    EXPECT_EQ(readFile(root / "zorvamodlocal.json"),
              R"([{"modPakNum":9,"name":"nine.pak"},{"modPakNum":7,"name":"seven.pak"}])");
    EXPECT_EQ(readFile(root / "nine.pak"), "9");
    EXPECT_EQ(fetchedUrls.back(), "base/seven.pak");
    EXPECT_EQ(sizeLimits, (std::vector<std::optional<std::uintmax_t>>{manifestSizeLimit,
                                                                      std::nullopt, std::nullopt}))
        << "only the modpak list is a manifest";
    EXPECT_FALSE(fs::exists(root / "zorvafile.json"));
    EXPECT_FALSE(fs::exists(root / "zorvamodremote1.json"));
    EXPECT_FALSE(fs::exists(root / "zorvaconfigremote.json"));
}

TEST_F(ModPakLoopTest, NothingPendingStillReportsAndCleansUp) {
    publishManifests(R"([{"modPakNum":1,"name":"a.pak"}])");
    // The local record holds the same number and name as the published list, so nothing is
    // pending: the total is 0, no modpak is fetched, and the manifests are still cleared away.
    writeFile(root / "zorvamodlocal.json", R"([{"modPakNum":1,"name":"a.pak"}])");

    EXPECT_EQ(runLoop(), (Lines{"[0/0] Starting", "success: " + upToDate}));
    EXPECT_FALSE(manifestsRemain());
}

TEST_F(ModPakLoopTest, IdentityNeedsTheSameNumberAndTheSameName) {
    // None of the three entries matches the local record: number 1 differs in its name, number 2
    // only in the case of a letter. The second entry repeats the first on purpose.
    publishManifests(R"([{"modPakNum":1,"name":"b.pak"},{"modPakNum":1,"name":"b.pak"},
                         {"modPakNum":2,"name":"A.pak"}])");
    writeFile(root / "zorvamodlocal.json",
              R"([{"modPakNum":1,"name":"a.pak"},{"modPakNum":2,"name":"a.pak"}])");
    publish("b.pak", "b");
    publish("A.pak", "A");

    const Lines lines = runLoop();
    // The repeated entry is counted at the start, so three entries give 6. Once the first of the
    // pair is recorded, the second is passed over without moving the count: two steps for modpak 1
    // and two for modpak 2 end at 4 of 6, and the record names b.pak once.
    EXPECT_EQ(lines.front(), "[0/6] Starting");
    EXPECT_EQ(lines[lines.size() - 2], "[4/6] Applied modpak 2");
    EXPECT_EQ(readFile(root / "zorvamodlocal.json"),
              R"([{"modPakNum":1,"name":"a.pak"},{"modPakNum":2,"name":"a.pak"},)"
              R"({"modPakNum":1,"name":"b.pak"},{"modPakNum":2,"name":"A.pak"}])");
}

TEST_F(ModPakLoopTest, NegativeNumbersKeepTheirSign) {
    // A number below zero is valid and has to come through the list and the report texts
    // unchanged, so both lines are compared in full.
    publishManifests(R"([{"modPakNum":-3,"name":"m.pak"}])");
    publish("m.pak", "m");
    const Lines lines = runLoop();
    EXPECT_EQ(lines[1], "[0/2] Preparing modpak -3");
    EXPECT_EQ(lines[4], "[2/2] Applied modpak -3");
}

TEST_F(ModPakLoopTest, OnlyLowerCaseSevenZipNamesAreUnpacked) {
    // The first name differs from an archive's only in the case of its ending; the second is
    // shorter than ".7z", so a check of the ending must cope with a name of two characters.
    // Neither file holds an archive, so an attempt to unpack one could not leave its text in the
    // root as expected.
    publishManifests(R"([{"modPakNum":1,"name":"data.7Z"},{"modPakNum":2,"name":"7z"}])");
    publish("data.7Z", "not unpacked");
    publish("7z", "short name");
    EXPECT_EQ(runLoop().back(), allSetLine);
    EXPECT_EQ(readFile(root / "data.7Z"), "not unpacked");
    EXPECT_EQ(readFile(root / "7z"), "short name");
}

TEST_F(ModPakLoopTest, FailureKeepsEarlierModPaksAndTheNextRunResumes) {
    publishManifests(R"([{"modPakNum":1,"name":"one.pak"},{"modPakNum":2,"name":"two.pak"},
                         {"modPakNum":3,"name":"three.pak"}])");
    publish("one.pak", "1");
    publish("three.pak", "3");

    const Lines failed = runLoop();
    // Three modpaks make 6 steps. Modpak 1 takes the count to 2 and preparing modpak 2 takes it to
    // 3, where the fetch fails because two.pak is not published.
    EXPECT_EQ(failed[failed.size() - 2], "[3/6] Fetching modpak 2");
    EXPECT_EQ(failed.back(), "failure: not published: base/two.pak");
    EXPECT_EQ(readFile(root / "zorvamodlocal.json"), R"([{"modPakNum":1,"name":"one.pak"}])");
    EXPECT_TRUE(manifestsRemain());

    // The second run counts afresh: modpak 1 is in the record, so two modpaks are pending and the
    // total is 4, not 6. The resumed run needs nothing from the first but the files in the root.
    publish("two.pak", "2");
    const Lines resumed = runLoop();
    EXPECT_EQ(resumed[0], "[0/4] Starting");
    EXPECT_EQ(resumed[1], "[0/4] Preparing modpak 2");
    EXPECT_EQ(resumed.back(), allSetLine);
}

TEST_F(ModPakLoopTest, ListedPathsGoBeforeTheirModPakArrives) {
    // The rows cover a directory that goes with its contents, a published name with a backslash as
    // separator, a name marked as a file that is really a non-empty directory, a path that does
    // not exist, and an entry of modpak 6, which is not pending. Only the first two remove
    // anything, and none of them makes the run fail.
    publishManifests(R"([{"modPakNum":5,"name":"five.pak"}])",
                     R"([{"modPakNum":5,"name":"maps","isDirectory":true},
                         {"modPakNum":5,"name":"old\\readme.txt","isDirectory":false},
                         {"modPakNum":5,"name":"keep","isDirectory":false},
                         {"modPakNum":5,"name":"missing.txt","isDirectory":false},
                         {"modPakNum":6,"name":"other.txt","isDirectory":false}])");
    publish("five.pak", "5");
    writeFile(root / "maps" / "deep" / "a.map", "a");
    writeFile(root / "old" / "readme.txt", "r");
    writeFile(root / "keep" / "inside.txt", "a non-empty directory is not a file");
    writeFile(root / "other.txt", "belongs to another modpak");

    EXPECT_EQ(runLoop().back(), allSetLine);
    EXPECT_FALSE(fs::exists(root / "maps"));
    EXPECT_FALSE(fs::exists(root / "old" / "readme.txt"));
    EXPECT_TRUE(fs::exists(root / "keep" / "inside.txt"));
    EXPECT_TRUE(fs::exists(root / "other.txt"));
}

TEST_F(ModPakLoopTest, NamesOutsideTheRootTouchNothingThere) {
    const fs::path outside = scratch / "outside";
    writeFile(outside / "canary.txt", "alive");
    // With this link in place a name can leave the root without any `..`: link/canary.txt is the
    // canary itself.
    fs::create_directory_symlink(outside, root / "link");
    // The name is kept twice because a backslash must be doubled inside a JSON string. The plain
    // form is used to work out the path, the other goes into the document.
    const struct {
        std::string name;
        std::string json; // the name as the document spells it
        bool isDirectory;
    } rows[] = {{"", "", true},
                {".", ".", true},
                {"..", "..", true},
                {"../outside", "../outside", true},
                {"..\\outside\\canary.txt", "..\\\\outside\\\\canary.txt", false},
                {"link/canary.txt", "link/canary.txt", false},
                {"sub/../../outside", "sub/../../outside", true},
                {(outside / "canary.txt").string(), (outside / "canary.txt").string(), false}};
    // Each row names the canary, its folder, the root or the folder holding both.
    const fs::path watched[] = {outside / "canary.txt", outside, root, scratch.path()};
    std::string fileList = "[";
    for (const auto& row : rows) {
        // Checks the rows before the loop runs. A row that led to some unwatched place would let
        // the test pass while proving nothing about it.
        const fs::path named = root / pathFromPublishedName(row.name);
        EXPECT_TRUE(std::any_of(std::begin(watched), std::end(watched), [&](const fs::path& kept) {
            return resolved(named) == resolved(kept);
        })) << row.name;
        // The list starts as "[" with length 1, so the first entry gets no comma and each later
        // one does.
        fileList += std::string(fileList.size() > 1 ? "," : "") + R"({"modPakNum":1,"name":")" +
                    row.json + R"(","isDirectory":)" + (row.isDirectory ? "true" : "false") + "}";
    }
    publishManifests(R"([{"modPakNum":1,"name":"fine.pak"}])", fileList + "]");
    publish("fine.pak", "f");

    // File list entries that lead out of the root are passed over and the modpak is still applied.
    // This differs from a modpak's own name, which ends the run when it leads out.
    EXPECT_EQ(runLoop().back(), allSetLine);
    EXPECT_EQ(readFile(outside / "canary.txt"), "alive");
    EXPECT_TRUE(fs::exists(root / "fine.pak"));
}

// Names are judged before the loop and again where it uses them: a link that an earlier
// modpak makes can lead a later name back to the root's own files.
TEST_F(ModPakLoopTest, NamesReachingTheUpdatersFilesThroughALinkMadeOnTheWayAreRefused) {
    // While the plan is loaded there is no `link`, so these names point into a folder that does
    // not exist. Once modpak 1 has arrived, link/zorvamodlocal.json is the record in the root
    // itself, and only a second look at the name can notice it.
    publishManifests(R"([{"modPakNum":1,"name":"one.pak"},{"modPakNum":2,"name":"two.pak"},
                         {"modPakNum":3,"name":"link/zorvamodlocal.json"}])",
                     R"([{"modPakNum":2,"name":"link/zorvaconfig.json","isDirectory":false},
                         {"modPakNum":2,"name":"link\\zorvamodlocal.json","isDirectory":false}])");
    publish("one.pak", "1");
    publish("two.pak", "2");
    publish("zorvamodlocal.json", "[]"); // would overwrite the record if fetched
    writeFile(root / "zorvaconfig.json", "config");
    const UpdateTarget published = target();
    UpdateTarget makingALink = published;
    // Does the normal fetch first and then adds the link, so the link appears after loadPlan has
    // judged the names and before modpaks 2 and 3 are handled. The lambda holds references to
    // locals, which live until the loop has returned.
    makingALink.fetch = [&](const std::string& url, const fs::path& destination,
                            const FetchRules& rules) {
        published.fetch(url, destination, rules);
        if (destination.filename() == "one.pak")
            fs::create_directory_symlink(".", root / "link");
    };
    UpdatePlan plan;
    loadPlan(plan, makingALink);
    RecordedReports reports;
    applyModPaks(plan, makingALink, reports);

    // The two file list entries of modpak 2 are passed over, and modpak 2 is applied and recorded.
    // The name of modpak 3 is where the file would be written, so it stops the run.
    EXPECT_EQ(reports.lines.back(),
              "failure: Blocked modpak that would replace one of the updater's own files: "
              "link/zorvamodlocal.json");
    EXPECT_EQ(readFile(root / "zorvaconfig.json"), "config");
    EXPECT_EQ(readFile(root / "zorvamodlocal.json"),
              R"([{"modPakNum":1,"name":"one.pak"},{"modPakNum":2,"name":"two.pak"}])");
}

class BlockedModPakNames : public ModPakLoopTest,
                           public testing::WithParamInterface<std::string> {};

TEST_P(BlockedModPakNames, AreRefusedBeforeAnythingIsFetched) {
    // The absolute path depends on the scratch folder, which exists only once the fixture is
    // built, while the parameter values are made earlier. The word ABSOLUTE is therefore turned
    // into the path here.
    const std::string name =
        GetParam() == "ABSOLUTE" ? (scratch / "evil.pak").string() : GetParam();
    // An empty name and "." mean the root itself, so they cannot resolve to evil.pak. They are
    // left out of this check but must be refused like the others.
    if (name != "" && name != ".") {
        EXPECT_EQ(resolved(root / pathFromPublishedName(name)), resolved(scratch / "evil.pak"))
            << "the row names the file the test watches";
    }
    publishManifests(R"([{"modPakNum":4,"name":")" + name + R"("}])");
    // The file is published so that a fetch of it would succeed: if the name were not refused,
    // evil.pak would really appear outside the root.
    publish("evil.pak", "evil");

    const Lines lines = runLoop();
    EXPECT_EQ(lines.back(), "failure: Blocked modpak outside installation root: " + name);
    // The refusal comes after "Fetching" is reported and before the fetch is called, so the count
    // stands at 1 of 2 and the list of URLs holds only the modpak list.
    EXPECT_EQ(lines[lines.size() - 2], "[1/2] Fetching modpak 4");
    EXPECT_EQ(fetchedUrls.size(), 1u) << "only the modpak list is fetched";
    EXPECT_FALSE(fs::exists(scratch / "evil.pak"));
    EXPECT_FALSE(fs::exists(root / "zorvamodlocal.json"));
}

// After an archive the next modpak would be downloaded early, beside the unpacking: a name its
// step refuses is never asked for.
TEST_P(BlockedModPakNames, AreNeverDownloadedEarly) {
    const std::string name =
        GetParam() == "ABSOLUTE" ? (scratch / "evil.pak").string() : GetParam();
    // Modpak 1 has to be a real archive, since its unpacking is the time in which the next
    // download could start early.
    publishManifests(R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":4,"name":")" + name +
                     R"("}])");
    writeArchive(release / "one.7z", {fileItem("maps/one.map", "1")});
    publish("evil.pak", "evil");

    const Lines lines = runLoop();
    EXPECT_EQ(lines.back(), "failure: Blocked modpak outside installation root: " + name);
    // Modpak 1 is applied at 2 of 4 and preparing modpak 4 makes it 3. The refusal shows at that
    // modpak's own step, with the earlier one applied and recorded.
    EXPECT_EQ(lines[lines.size() - 2], "[3/4] Fetching modpak 4");
    EXPECT_EQ(fetchedUrls, (Lines{"base/zorvamodremote1.json", "base/one.7z"}));
    EXPECT_FALSE(fs::exists(scratch / "evil.pak"));
    EXPECT_EQ(readFile(root / "zorvamodlocal.json"), R"([{"modPakNum":1,"name":"one.7z"}])");
}

// Each of the six values runs through both tests above, which makes twelve runs. They climb out
// with a slash, with a backslash, by way of a subfolder and with an absolute path, or name the
// root itself.
INSTANTIATE_TEST_SUITE_P(Names, BlockedModPakNames,
                         testing::Values("../evil.pak", "..\\evil.pak", "sub/../../evil.pak",
                                         "ABSOLUTE", "", "."));

} // namespace
} // namespace zorva::test

namespace zorva::test {
namespace {

// The loop with every fetch recorded as "<url> -> <destination relative to the root>".
class EarlyDownloadTest : public ModPakLoopTest {
protected:
    Lines runRecorded() {
        RecordedReports reports;
        runRecorded(reports);
        return reports.lines;
    }

    // Takes the reports from the caller, so that a test can pass a class that reacts while the
    // loop is running. The overload above is for tests that need only the lines.
    void runRecorded(RunReports& reports) {
        UpdateTarget recording = target();
        // A copy taken before the member is replaced. If the new function called recording.fetch
        // by reference, it would call itself without end.
        const auto publishedFetch = recording.fetch;
        recording.fetch = [this, publishedFetch](const std::string& url,
                                                 const fs::path& destination,
                                                 const FetchRules& rules) {
            {
                // Fetches come from the loop's thread and from the download running ahead. The
                // lock covers only the note and is released before the copy, so a slow fetch does
                // not hold up fetchBegun. The note is made first, so it means that a download has
                // begun, not that it has ended.
                const std::lock_guard<std::mutex> lock(fetchesMutex);
                fetches.push_back(url + " -> " +
                                  destination.lexically_relative(root).generic_string());
            }
            publishedFetch(url, destination, rules);
        };
        UpdatePlan plan;
        loadPlan(plan, recording);
        applyModPaks(plan, recording, reports);
    }

    bool fetchBegun(const std::string& url) {
        const std::lock_guard<std::mutex> lock(fetchesMutex);
        return std::any_of(fetches.begin(), fetches.end(), [&](const std::string& fetch) {
            // The added space ends the URL in an entry written as "<url> -> <destination>". Asking
            // for base/two.pak therefore does not match an entry for base/two.pak.part.
            return fetch.rfind(url + " ", 0) == 0;
        });
    }

    // Guards `fetches` while the loop runs. The tests read the list without the lock only after
    // applyModPaks has returned.
    std::mutex fetchesMutex;
    Lines fetches;
};

// At the first sign of an archive's unpacking, waits (bounded) for the next modpak's
// download to begin, and tells whether it did: it only can when the two overlap.
class UnpackingWatch : public RecordedReports {
public:
    explicit UnpackingWatch(std::function<bool()> nextBegun)
        : nextDownloadBegun(std::move(nextBegun)) {}
    void reportAmount(const StepAmount& amount) override {
        // Only the first amount of an unpacking counts. Download amounts and later unpacking
        // amounts return at once, so the wait happens a single time in a run.
        if (amount.kind != StepAmount::Kind::Unpack || watched)
            return;
        watched = true;
        // The limit turns a loop that downloads strictly in turn into a failed expectation after
        // ten seconds, not a test that hangs. The steady clock is not moved by changes to the
        // system time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!nextDownloadBegun() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Asked once more because the wait may have ended either way: the download began, or the
        // time ran out.
        overlapped = nextDownloadBegun();
    }
    bool overlapped = false;

private:
    std::function<bool()> nextDownloadBegun;
    bool watched = false;
};

TEST_F(EarlyDownloadTest, TheNextDownloadRunsWhileAnArchiveUnpacks) {
    publishManifests(R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":"two.pak"}])");
    writeArchive(release / "one.7z", {fileItem("maps/one.map", "1")});
    publish("two.pak", "2");
    UnpackingWatch reports([this] { return fetchBegun("base/two.pak"); });
    runRecorded(reports);
    EXPECT_TRUE(reports.overlapped);
    EXPECT_EQ(reports.lines.back(), allSetLine);
    EXPECT_EQ(readFile(root / "two.pak"), "2");
}

TEST_F(EarlyDownloadTest, TheNextModPakWaitsInTheUpdatersFolderAndIsMovedAtItsOwnStep) {
    publishManifests(R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":"two.7z"},
                         {"modPakNum":3,"name":"three.pak"}])");
    writeArchive(release / "one.7z", {fileItem("maps/one.map", "1")});
    writeArchive(release / "two.7z", {fileItem("maps/two.map", "2")});
    publish("three.pak", "3");

    // The report lines are the same as if each modpak were fetched in turn. That two downloads ran
    // ahead shows only in the destinations below.
    EXPECT_EQ(
        runRecorded(),
        (Lines{"[0/6] Starting", "[0/6] Preparing modpak 1", "[1/6] Fetching modpak 1",
               "[1/6] Applying modpak 1", "[2/6] Applied modpak 1", "[2/6] Preparing modpak 2",
               "[3/6] Fetching modpak 2", "[3/6] Applying modpak 2", "[4/6] Applied modpak 2",
               "[4/6] Preparing modpak 3", "[5/6] Fetching modpak 3", "[5/6] Applying modpak 3",
               "[6/6] Applied modpak 3", allSetLine}));
    // Modpak 1 has nothing before it to overlap with, so it goes straight to its own place. The
    // other two are fetched once each, into the waiting folder, and nothing is fetched a second
    // time at its own step.
    EXPECT_EQ(fetches, (Lines{"base/zorvamodremote1.json -> zorvamodremote1.json",
                              "base/one.7z -> one.7z", "base/two.7z -> zorvaupdater.next/two.7z",
                              "base/three.pak -> zorvaupdater.next/three.pak"}));
    EXPECT_EQ(readFile(root / "maps" / "two.map"), "2");
    EXPECT_EQ(readFile(root / "three.pak"), "3");
    EXPECT_FALSE(fs::exists(root / "two.7z"));
    EXPECT_FALSE(fs::exists(root / "zorvaupdater.next"));
}

TEST_F(EarlyDownloadTest, AFailedEarlyDownloadIsReportedAtItsOwnStepWithoutASecondFetch) {
    publishManifests(R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":"two.pak"},
                         {"modPakNum":3,"name":"three.pak"}])");
    writeArchive(release / "one.7z", {fileItem("maps/one.map", "1")});
    publish("three.pak", "3");

    const Lines lines = runRecorded();
    // The early download fails while modpak 1 is still being handled, yet modpak 1 is finished and
    // recorded first. The failure is kept and told under "Fetching modpak 2", just where a fetch
    // in turn would have told it.
    EXPECT_EQ(
        Lines(lines.end() - 5, lines.end()),
        (Lines{"[1/6] Applying modpak 1", "[2/6] Applied modpak 1", "[2/6] Preparing modpak 2",
               "[3/6] Fetching modpak 2", "failure: not published: base/two.pak"}));
    EXPECT_EQ(fetches,
              (Lines{"base/zorvamodremote1.json -> zorvamodremote1.json", "base/one.7z -> one.7z",
                     "base/two.pak -> zorvaupdater.next/two.pak"}));
    EXPECT_EQ(readFile(root / "zorvamodlocal.json"), R"([{"modPakNum":1,"name":"one.7z"}])");
    EXPECT_FALSE(fs::exists(root / "three.pak"));
    EXPECT_FALSE(fs::exists(root / "zorvaupdater.next"));
}

// A failure of the waiting folder itself (here the room on the disk there) is not what a
// fetch at the modpak's own step would meet: the modpak is fetched in turn.
TEST_F(EarlyDownloadTest, AnEarlyDownloadThatFailedAtItsOwnPlaceIsFetchedInTurn) {
    publishManifests(R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":"two.pak"}])");
    writeArchive(release / "one.7z", {fileItem("maps/one.map", "1")});
    publish("two.pak", "2");
    UpdateTarget lackingRoomWhereItWaits = target();
    const auto published = lackingRoomWhereItWaits.fetch;
    lackingRoomWhereItWaits.fetch = [&](const std::string& url, const fs::path& destination,
                                        const FetchRules& rules) {
        // Picks out the early download by its folder, so the same URL fetched to the root goes
        // through as usual.
        if (destination.parent_path().filename() == "zorvaupdater.next") {
            // Noted here because the line that normally notes the URL is not reached once the disk
            // check throws. Without it the count at the end would miss the early attempt.
            fetchedUrls.push_back(url);
            // More than any disk holds: the waiting folder lacks room.
            requireDiskSpace(destination, std::numeric_limits<std::uintmax_t>::max() / 2,
                             "Modpak two.pak");
        }
        published(url, destination, rules);
    };
    UpdatePlan plan;
    loadPlan(plan, lackingRoomWhereItWaits);
    RecordedReports reports;
    applyModPaks(plan, lackingRoomWhereItWaits, reports);

    EXPECT_EQ(reports.lines.back(), allSetLine);
    // One attempt into the waiting folder and one in turn into the root. A failure to find the
    // file published, as in the test above, is not tried again like this.
    EXPECT_EQ(std::count(fetchedUrls.begin(), fetchedUrls.end(), "base/two.pak"), 2);
    EXPECT_EQ(readFile(root / "two.pak"), "2");
}

// A run killed during a download leaves its part file and its record. Those of pending
// modpaks wait to be continued: the first pending one's by its fetch in turn, at its
// destination, a later one's by its early download, where it waits. Nothing else stays.
TEST_F(EarlyDownloadTest, AKilledRunsUnfinishedDownloadsAreContinuedAndNothingElseStays) {
    publishManifests(R"([{"modPakNum":0,"name":"zero.pak"},{"modPakNum":1,"name":"one.7z"},
                         {"modPakNum":2,"name":"maps/two.pak"}])");
    // Modpak 0 is already recorded, so its unfinished download belongs to nothing pending and must
    // go. Modpaks 1 and 2 are the ones to be continued.
    writeFile(root / "zorvamodlocal.json", R"([{"modPakNum":0,"name":"zero.pak"}])");
    writeArchive(release / "one.7z", {fileItem("maps/one.map", "1")});
    publish("two.pak", "2");
    const fs::path waiting = root / "zorvaupdater.next";
    for (const char* name : {"one.7z", "two.pak", "zero.pak"}) {
        writeFile(waiting / (std::string(name) + ".part"), std::string("part of ") + name);
        writeFile(waiting / (std::string(name) + ".part.resume"), std::string("record of ") + name);
    }
    // Leftovers that are not unfinished downloads: a file that had fully arrived, one that no
    // modpak names, and a folder with something inside. None of them is kept, not even the
    // finished two.pak.
    writeFile(waiting / "two.pak", "a download that arrived");
    writeFile(waiting / "stray.txt", "s");
    fs::create_directories(waiting / "one.7z.partial" / "deeper");
    // The fetch notes the unfinished download it finds, and ends it, as a download does.
    UpdateTarget continuing = target();
    const auto published = continuing.fetch;
    Lines found;
    continuing.fetch = [&](const std::string& url, const fs::path& destination,
                           const FetchRules& rules) {
        // Adds the ending to the file name itself, while `/` would make a new path element. It
        // works on a copy because the destination is const.
        const fs::path part = fs::path(destination) += ".part";
        const fs::path record = fs::path(destination) += ".part.resume";
        if (fs::exists(part) && fs::exists(record))
            found.push_back(destination.lexically_relative(root).generic_string() + ": " +
                            readFile(part) + ", " + readFile(record));
        // Both are taken away before the copy, as a finished download leaves neither behind. If
        // they stayed, the waiting folder would not be expected to disappear.
        fs::remove(part);
        fs::remove(record);
        published(url, destination, rules);
    };
    UpdatePlan plan;
    loadPlan(plan, continuing);
    // Looked at between the two calls, which shows that the clearing out is done by loadPlan,
    // before anything is applied.
    EXPECT_EQ(treeOf(waiting),
              (Lines{"one.7z.part = part of one.7z", "one.7z.part.resume = record of one.7z",
                     "two.pak.part = part of two.pak", "two.pak.part.resume = record of two.pak"}));
    RecordedReports reports;
    applyModPaks(plan, continuing, reports);

    EXPECT_EQ(reports.lines.back(), allSetLine);
    // The first modpak's part file was in the waiting folder and is found beside its destination
    // in the root, so it was moved there before the fetch. The second is listed as maps/two.pak
    // but waits under its file name alone, and reaches maps only at its own step.
    EXPECT_EQ(found, (Lines{"one.7z: part of one.7z, record of one.7z",
                            "zorvaupdater.next/two.pak: part of two.pak, record of two.pak"}));
    EXPECT_EQ(readFile(root / "maps" / "two.pak"), "2");
    EXPECT_FALSE(fs::exists(waiting));
}

// The harmless twin: with nothing pending nothing is continued, and the folder goes.
TEST_F(EarlyDownloadTest, AWaitingFolderIsRemovedWhenNothingIsPending) {
    publishManifests(R"([{"modPakNum":1,"name":"one.7z"}])");
    writeFile(root / "zorvamodlocal.json", R"([{"modPakNum":1,"name":"one.7z"}])");
    writeFile(root / "zorvaupdater.next" / "one.7z.part", "part");
    writeFile(root / "zorvaupdater.next" / "one.7z.part.resume", "record");
    UpdatePlan plan;
    loadPlan(plan, target());
    // The folder is gone as soon as the plan is loaded; the loop does not have to run.
    EXPECT_FALSE(fs::exists(root / "zorvaupdater.next"));
}

// A link where the folder or a part file should be is removed, never followed.
TEST_F(EarlyDownloadTest, LinksInTheWaitingFolderArePutAsideWithoutFollowingThem) {
    const fs::path outside = scratch / "outside";
    writeFile(outside / "one.7z.part", "outside");
    writeFile(outside / "one.7z.part.resume", "outside");
    const struct {
        const char* what;
        std::function<void(const fs::path& waiting)> make;
    } rows[] = {
        {"the folder is a link",
         [&](const fs::path& waiting) { fs::create_directory_symlink(outside, waiting); }},
        {"the part file and its record are links",
         [&](const fs::path& waiting) {
             fs::create_directories(waiting);
             fs::create_symlink(outside / "one.7z.part", waiting / "one.7z.part");
             fs::create_symlink(outside / "one.7z.part.resume", waiting / "one.7z.part.resume");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(root / "zorvamodremote1.json");
        // The modpak is pending, so real part files of this name would be kept. They go here only
        // because they, or the folder around them, are links.
        publishManifests(R"([{"modPakNum":1,"name":"one.7z"}])");
        row.make(root / "zorvaupdater.next");
        UpdatePlan plan;
        loadPlan(plan, target());
        // symlink_status looks at the entry itself and does not follow it, so a link still lying
        // there would be noticed whatever it points to.
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / "zorvaupdater.next")));
        // The link's target must keep both files with their contents. Had a removal followed the
        // link, one of them would be missing here.
        EXPECT_EQ(treeOf(outside),
                  (Lines{"one.7z.part = outside", "one.7z.part.resume = outside"}));
    }
}

// Nothing a release names may reach the folder where an early download waits.
TEST_F(EarlyDownloadTest, ReleasesThatNameTheWaitingFolderAreRefusedBeforeAnythingChanges) {
    // One case reaches the folder through a modpak's name, the other through the file list. The
    // second is spelled in capitals, so the comparison with the updater's names must not depend on
    // case.
    const struct {
        std::string modList;
        std::string fileList;
        std::string failure;
    } cases[] = {
        {R"([{"modPakNum":1,"name":"zorvaupdater.next/two.pak"}])", "[]",
         "failure: Blocked modpak that would replace one of the updater's own files: "
         "zorvaupdater.next/two.pak"},
        {R"([{"modPakNum":1,"name":"one.pak"}])",
         R"([{"modPakNum":1,"name":"ZORVAUPDATER.NEXT","isDirectory":true}])",
         "failure: Blocked file list entry that would remove one of the updater's own files: "
         "ZORVAUPDATER.NEXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modList + c.fileList);
        // The test's fetch cannot replace a file under the Windows C++ library.
        fs::remove(root / "zorvamodremote1.json");
        publishManifests(c.modList, c.fileList);
        publish("one.pak", "1");
        UpdatePlan plan;
        // loadPlan itself throws here, so the refusal comes before the first report. The prefix is
        // added because failureText is compared with rows written like report lines.
        EXPECT_EQ("failure: " + failureText([&] { loadPlan(plan, target()); }), c.failure);
        EXPECT_FALSE(fs::exists(root / "one.pak"));
    }
}

} // namespace
} // namespace zorva::test

namespace zorva::test {
namespace {

// Beside the lines, what the record says each time a report arrives, and anything shown out
// of its step: a download's amounts under any line but its own "Fetching", a record naming a
// modpak whose file is not on the disk. Reports come from the loop's thread and from the
// download ahead's.
class RecordWatch : public RecordedReports {
public:
    // `fileOf`: the file a modpak's unpacking writes, by the record entry naming it.
    RecordWatch(fs::path recordFile, std::vector<std::pair<std::string, fs::path>> fileOf)
        : record(std::move(recordFile)), files(std::move(fileOf)) {}

    void reportProgress(const ProgressStep& step) override {
        const std::lock_guard<std::mutex> lock(mutex);
        RecordedReports::reportProgress(step);
        noteRecord();
    }
    void reportAmount(const StepAmount& amount) override {
        const std::lock_guard<std::mutex> lock(mutex);
        // An amount belongs under the line last reported. A download running ahead must stay
        // silent until its own "Fetching" line is out; an amount that comes earlier, or before any
        // line, is kept as a stray.
        if (amount.kind == StepAmount::Kind::Download &&
            (lines.empty() || lines.back().find("Fetching modpak") == std::string::npos))
            strays.push_back("amount under " + (lines.empty() ? "nothing" : lines.back()));
        noteRecord();
    }

    Lines records; // each text the record held, in the order seen
    Lines strays;

private:
    // Called with the mutex already held, since it changes `records` and `strays`. A record that
    // does not exist yet is normal before the first modpak is applied and is no stray.
    void noteRecord() {
        std::error_code error;
        if (!fs::exists(record, error))
            return;
        // On Windows the record cannot be opened while the flushing thread moves its new
        // content into place; that moment is waited out.
        std::string text;
        // readFile throws while the file cannot be opened. That is turned into false so that
        // waitUntil tries again, and `text` holds the content once a try succeeds.
        const bool read = waitUntil([&] {
            try {
                text = readFile(record);
                return true;
            } catch (const std::runtime_error&) {
                return false;
            }
        });
        if (!read) {
            strays.push_back("the record could not be read");
            return;
        }
        // Many reports arrive between two changes of the record, so a text equal to the last one
        // is not added again.
        if (records.empty() || records.back() != text)
            records.push_back(text);
        // The record is read first and the files are looked at afterwards. In the other order, a
        // modpak finished between the two looks would seem to be recorded without its file.
        for (const auto& [entry, file] : files)
            if (text.find(entry) != std::string::npos && !fs::exists(file, error))
                strays.push_back("recorded without its file: " + entry);
    }

    std::mutex mutex;
    fs::path record;
    std::vector<std::pair<std::string, fs::path>> files;
};

// Archives and single files alternate: every modpak after the first downloads ahead, single
// files included, while the steps and the records keep the server's order.
TEST_F(EarlyDownloadTest, DownloadsRunAheadWhileStepsAndRecordsKeepTheServersOrder) {
    publishManifests(R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":"two.pak"},
                         {"modPakNum":3,"name":"three.7z"},{"modPakNum":4,"name":"four.pak"}])");
    writeArchive(release / "one.7z", {fileItem("maps/one.map", std::string(300000, '1'))});
    publish("two.pak", "2");
    writeArchive(release / "three.7z", {fileItem("maps/three.map", std::string(300000, '3'))});
    publish("four.pak", "4");
    const std::string entries[] = {
        R"({"modPakNum":1,"name":"one.7z"})", R"({"modPakNum":2,"name":"two.pak"})",
        R"({"modPakNum":3,"name":"three.7z"})", R"({"modPakNum":4,"name":"four.pak"})"};
    // Ties each record entry to the file that must be on the disk before the entry may appear: for
    // an archive that is the unpacked map, for a single file the file itself.
    RecordWatch watch(root / "zorvamodlocal.json", {{entries[0], root / "maps" / "one.map"},
                                                    {entries[1], root / "two.pak"},
                                                    {entries[2], root / "maps" / "three.map"},
                                                    {entries[3], root / "four.pak"}});
    // The fetch is recorded and tells its amounts, as a download does.
    UpdateTarget telling = target();
    const auto published = telling.fetch;
    telling.fetch = [&](const std::string& url, const fs::path& destination,
                        const FetchRules& rules) {
        {
            const std::lock_guard<std::mutex> lock(fetchesMutex);
            fetches.push_back(url + " -> " + destination.lexically_relative(root).generic_string());
        }
        // The amount is told once the copy is done, and only when the rules carry a progress
        // function. Since every fetch does this, a download ahead that passed its amounts on at
        // once would show up in `strays`.
        published(url, destination, rules);
        if (rules.progress)
            (void)rules.progress(1, 1);
    };
    UpdatePlan plan;
    loadPlan(plan, telling);
    applyModPaks(plan, telling, watch);

    Lines expected{"[0/8] Starting"};
    for (int number = 1; number <= 4; ++number) {
        // Modpak n starts at step 2 * (n - 1) of 8: modpak 3 begins at 4 and ends at 6.
        const Lines steps = modPakSteps(number, 2 * (number - 1), 8);
        expected.insert(expected.end(), steps.begin(), steps.end());
    }
    expected.push_back(allSetLine);
    EXPECT_EQ(watch.lines, expected);
    EXPECT_EQ(watch.strays, Lines{});
    // The downloads start in the server's order, and only the first goes to its own place. Single
    // files wait in the folder just as archives do.
    EXPECT_EQ(fetches, (Lines{"base/zorvamodremote1.json -> zorvamodremote1.json",
                              "base/one.7z -> one.7z", "base/two.pak -> zorvaupdater.next/two.pak",
                              "base/three.7z -> zorvaupdater.next/three.7z",
                              "base/four.pak -> zorvaupdater.next/four.pak"}));
    // Each record seen is the one before it with the next modpak added.
    std::vector<std::string> prefixes;
    std::string listed;
    for (const std::string& entry : entries) {
        // Builds the allowed states of the record one after the other: "[one]", then "[one,two]",
        // up to all four entries.
        listed += (listed.empty() ? "" : ",") + entry;
        prefixes.push_back("[" + listed + "]");
    }
    auto from = prefixes.begin();
    for (const std::string& seen : watch.records) {
        // The search goes on from the last match, so the record may skip a state that no report
        // happened to see, but may never go back. After a text that is not found, `from` is at the
        // end and each later text fails too.
        from = std::find(from, prefixes.end(), seen);
        EXPECT_NE(from, prefixes.end()) << "out of order or unknown: " << seen;
    }
    EXPECT_EQ(readFile(root / "zorvamodlocal.json"), prefixes.back());
    EXPECT_FALSE(fs::exists(root / "zorvaupdater.next"));
}

// A download ahead waits for room on the disk beyond its reserve; one that never finds it is
// fetched at its own step, to its own place, and those behind it run ahead again.
TEST_F(EarlyDownloadTest, ADownloadAheadWaitsForRoomOnTheDisk) {
    const SmallFileSystem disk(280);
    if (!disk.mounted())
        GTEST_SKIP() << "this machine does not let the test mount a file system";
    // Moves the installation onto the small file system. The release folder stays in the scratch
    // folder, so the published files take no room there.
    root = disk.path() / "root";
    const struct {
        const char* what;
        std::uint64_t statedSize;
        std::string fetch;
    } rows[] = {
        {"room for it", 1000, "base/two.bin -> zorvaupdater.next/two.bin"},
        {"more than the disk holds", disk.freeBytes() + std::uintmax_t{1000} * 1000,
         "base/two.bin -> two.bin"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The second row needs a root without the first row's record, or its modpaks would not be
        // pending, and an empty list of fetches.
        fs::remove_all(root);
        fs::create_directories(root);
        fetches.clear();
        publishManifests(
            R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":"two.bin","size":)" +
            std::to_string(row.statedSize) + R"(},{"modPakNum":3,"name":"three.pak"}])");
        writeArchive(release / "one.7z", {fileItem("maps/one.map", "1")});
        // The real file is one byte in both rows. Only the size stated in the list holds the
        // download back, so the fetch at its own step succeeds.
        publish("two.bin", "2");
        publish("three.pak", "3");

        EXPECT_EQ(runRecorded().back(), allSetLine);
        // In the second row two.bin goes straight to the root, yet three.pak again goes through
        // the waiting folder: one modpak without room does not end the running ahead.
        EXPECT_EQ(fetches, (Lines{"base/zorvamodremote1.json -> zorvamodremote1.json",
                                  "base/one.7z -> one.7z", row.fetch,
                                  "base/three.pak -> zorvaupdater.next/three.pak"}));
    }
}

// Against a server: the modpaks behind one the server lacks or that stalls are never asked
// for, and that one is asked for by a single download, whose failure its own step reports.
class DownloadsAheadFromAServer : public EarlyDownloadTest {
protected:
    DownloadsAheadFromAServer() {
        // Short times keep the stalled row quick: each try gives up after a second without data,
        // and the next follows ten milliseconds later.
        downloader.setStallTimeout(std::chrono::seconds(1));
        downloader.setRetryPause(std::chrono::milliseconds(10));
    }

    UpdateTarget served() {
        return UpdateTarget{
            root, server.url(),
            [this](const std::string& url, const fs::path& destination, const FetchRules& rules) {
                downloader.downloadFile(url, destination, rules);
            }};
    }

    // Of the requests the server received since the first `earlier` ones.
    int requestsFor(const std::string& name, std::size_t earlier) const {
        // The list grows over the whole test, so counting starts after the first `earlier`
        // entries, which must not be more than the list holds. The space after the name keeps a
        // longer name that starts the same from being counted.
        const Lines requests = server.requests();
        return static_cast<int>(std::count_if(
            requests.begin() + static_cast<std::ptrdiff_t>(earlier), requests.end(),
            [&](const std::string& line) { return line.rfind("GET /" + name + " ", 0) == 0; }));
    }

    // Built after the base class, so `release` already has its value, and destroyed before the
    // scratch folder that it serves from.
    LoopbackServer server{release};
    Downloader downloader;
};

TEST_F(DownloadsAheadFromAServer, EachModPakIsAskedForByOneDownload) {
    // One download may send several requests. An HTTP error is final after one, a stall is tried
    // again up to maxTries. Were three.bin downloaded again at its own step, both failing rows
    // would show more requests than given here.
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::string lastLine;
        int threeRequests;
    } rows[] = {
        {"all served", [&] { publish("three.bin", "3"); }, allSetLine, 1},
        {"lacking", [] {},
         "failure: Download failed for " + server.url() +
             "three.bin: HTTP response code said error",
         1},
        {"stalled",
         [&] {
             publish("three.bin", "3");
             // With this file beside it, three.bin is published but a request for it ends in the
             // timeout, not in an answer.
             publish("three.bin.gate", "");
         },
         "failure: Download failed for " + server.url() + "three.bin: Timeout was reached",
         Downloader::maxTries},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(root);
        // Clears the files of the row before, the gate file above all, which would otherwise stall
        // a later row as well.
        fs::remove_all(release);
        fs::create_directories(root);
        publishManifests(R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":"two.bin"},
                             {"modPakNum":3,"name":"three.bin"},{"modPakNum":4,"name":"four.bin"}])");
        writeArchive(release / "one.7z", {fileItem("maps/one.map", "1")});
        publish("two.bin", "2");
        publish("four.bin", "4");
        row.arrange();
        const std::size_t earlier = server.requests().size();

        UpdatePlan plan;
        loadPlan(plan, served());
        RecordedReports reports;
        applyModPaks(plan, served(), reports);

        EXPECT_EQ(reports.lines.back(), row.lastLine);
        const bool failed = row.lastLine != allSetLine;
        // Four modpaks make 8 steps. Two applied ones give 4 and preparing modpak 3 gives 5, where
        // its fetch is reported and fails.
        EXPECT_EQ(reports.lines[reports.lines.size() - 2],
                  failed ? "[5/8] Fetching modpak 3" : "[8/8] Applied modpak 4");
        EXPECT_EQ(requestsFor("one.7z", earlier), 1);
        EXPECT_EQ(requestsFor("two.bin", earlier), 1);
        EXPECT_EQ(requestsFor("three.bin", earlier), row.threeRequests);
        // four.bin is published in every row, so zero requests show that the downloads ahead
        // stopped at the failed one and did not go round it.
        EXPECT_EQ(requestsFor("four.bin", earlier), failed ? 0 : 1);
        // On failure the record ends with modpak 2, so the next run would have modpaks 3 and 4
        // pending.
        EXPECT_EQ(readFile(root / "zorvamodlocal.json"),
                  failed
                      ? R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":"two.bin"}])"
                      : R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":"two.bin"},)"
                        R"({"modPakNum":3,"name":"three.bin"},{"modPakNum":4,"name":"four.bin"}])");
        EXPECT_FALSE(fs::exists(root / "zorvaupdater.next"));
    }
}

} // namespace
} // namespace zorva::test
