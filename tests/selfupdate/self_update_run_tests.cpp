// Whole headless runs of a version-3 updater, installed as a copy in a scratch installation,
// that a server asks for version 4: the new program takes its place and finishes the update,
// or, when anything is wrong with it, the old one stays byte for byte and still runs.
#include "offered_updater.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>

namespace zorva::test {
namespace {

// A process that has neither ended nor is only waiting to be reaped.
bool isRunning(pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    const std::string status(std::istreambuf_iterator<char>(stat), {});
    const std::size_t nameEnd = status.rfind(')');
    return nameEnd != std::string::npos && status.size() > nameEnd + 2 &&
           status[nameEnd + 2] != 'Z';
}

class SelfUpdate : public testing::Test, protected OfferedUpdater {
protected:
    void expectOldProgramKept() const {
        EXPECT_TRUE(readFile(installed) == oldBytes) << "the installed program changed";
        EXPECT_EQ(runProgram(installed, {"--version"}).out, "zorvaupdater-cpp/3.0\n");
        EXPECT_FALSE(fs::exists(installed.parent_path() / "zorvaupdater_cpp.new"));
        EXPECT_FALSE(exists("zorvaupdater.next/" + newName));
        EXPECT_FALSE(exists("maps"));
        EXPECT_FALSE(exists("zorvaupdater.json"));
        EXPECT_FALSE(exists("zorvaupdater.json.minisig"));
    }

    void expectReplacedAndApplied(const ProgramResult& run) const {
        expectNewProgramFinished(run);
        EXPECT_EQ(fs::status(installed).permissions(), fs::status(updaterProgram()).permissions());
    }

    // What the installation root holds besides the release's own files.
    void expectNoLeftovers() const {
        for (const char* leftover :
             {"zorvaupdater_cpp.new", "zorvaupdater_cpp.old", "zorvaupdater.next",
              "zorvaupdater.json", "zorvaupdater.json.minisig"})
            EXPECT_FALSE(exists(leftover)) << leftover;
    }
};

TEST_F(SelfUpdate, NewUpdaterTakesThePlaceOfTheOldOneAndFinishesTheUpdate) {
    const struct {
        std::string what;
        std::function<void()> prepare;
        Lines more;
    } cases[] = {
        {"signed, over plain HTTP", [this] { signRelease(); }, {}},
        {"from a source directory", [] {}, {"--source-dir", releaseDir.string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        expectReplacedAndApplied(update(c.more));
        expectNoLeftovers();
        // The new updater's next run finds the release applied.
        const ProgramResult next = update(c.more);
        EXPECT_EQ(next.exitCode, 0) << next.out;
        EXPECT_EQ(linesOf(next.out).back(), upToDate);
        expectNoLeftovers();
        startOver();
    }
}

// Without an offer that fits, the run ends as it always has. An updater outside the
// installation root, which it never writes outside, is never replaced: the log tells why.
TEST_F(SelfUpdate, WithoutAFittingOfferTheRunEndsWithTheUsualMessage) {
    const fs::path outside = scratch / "bin";
    const fs::path elsewhere = scratch / "elsewhere";
    const std::string notReplaced = "Zorva Updater 4.0 is on offer, but this one is not replaced: ";
    const std::string outsideRoot = " lies outside the installation root " + installRoot.string();
    const auto installAt = [this](const fs::path& folder) {
        fs::create_directories(folder);
        installed = folder / "zorvaupdater_cpp";
        fs::copy_file(updaterProgram(), installed);
        offer(newBytes);
    };
    const struct {
        std::string what;
        std::function<void()> prepare;
        std::string logged; // a line the run log must hold, when not empty
    } cases[] = {
        {"no document", [this] { fs::remove(releaseDir / "zorvaupdater.json"); },
         "No new updater on offer: Download failed for " + server.url() +
             "zorvaupdater.json: HTTP response code said error"},
        {"another platform",
         [this] { offer(newBytes, offerEntry("solaris-sparc", "4", newBytes)); }, ""},
        {"another major version",
         [this] { offer(newBytes, offerEntry(buildPlatform, "5", newBytes)); }, ""},
        {"an updater outside the installation root", [&] { installAt(outside); },
         notReplaced + (outside / "zorvaupdater_cpp").string() + outsideRoot},
        {"an updater inside the root only through a link",
         [&] {
             fs::create_directories(elsewhere);
             fs::create_directory_symlink(elsewhere, installRoot / "linked");
             installAt(installRoot / "linked");
         },
         notReplaced + (elsewhere / "zorvaupdater_cpp").string() + outsideRoot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        const ProgramResult refused = update();
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.out, welcome + "\n" + outdated + "\n");
        EXPECT_EQ(refused.err, "");
        expectOldProgramKept();
        expectNoLeftovers();
        for (const std::string& request : server.requests())
            EXPECT_EQ(request.find("GET /" + newName), std::string::npos) << request;
        const std::string log = readFile(installRoot / "zorvaupdater.log");
        if (!c.logged.empty()) {
            EXPECT_NE(log.find(" " + c.logged + "\n"), std::string::npos) << log;
        }
    }
}

TEST_F(SelfUpdate, AFaultyNewUpdaterIsRefusedAndTheOldOneStays) {
    std::string tampered = newBytes;
    tampered[tampered.size() / 2] ^= 0x20;
    const std::string checkFailed = "The new Zorva Updater " + newName + " failed its check: ";
    const std::string kept = ". This one stays in place.";
    const struct {
        std::string what;
        std::function<void()> prepare;
        std::string message;
    } cases[] = {
        {"a byte changed",
         [&] {
             signedOffer(newBytes);
             publish(newName, tampered);
         },
         "Updater program " + newName + " has SHA-256 " + sha256OfBytes(tampered) +
             ", not its published " + sha256OfBytes(newBytes)},
        {"cut short",
         [&] {
             signedOffer(newBytes);
             publish(newName, newBytes.substr(0, newBytes.size() - 1));
         },
         "Updater program " + newName + " has " + std::to_string(newBytes.size() - 1) +
             " bytes, not its published size of " + std::to_string(newBytes.size()) + " bytes"},
        {"changed after signing",
         [&] {
             signRelease();
             publish("zorvaupdater.json", "[" + offerEntry(buildPlatform, "4", oldBytes) + "]");
         },
         "Signature of zorvaupdater.json does not match it"},
        {"signed for another release",
         [&] {
             signRelease();
             key.signFile(releaseDir / "zorvaupdater.json", "serial=8");
         },
         "Release refused: zorvaconfigremote.json has serial 7, zorvaupdater.json 8"},
        {"a program that fails", [&] { signedOffer("#!/bin/sh\nexit 3\n"); },
         checkFailed + "it answered --version with exit code 3" + kept},
        {"a program of another version", [&] { signedOffer(oldBytes); },
         checkFailed +
             "it answered --version with \"zorvaupdater-cpp/3.0\", not "
             "\"zorvaupdater-cpp/4.0\"" +
             kept},
        {"not a program", [&] { signedOffer("plain text\n"); },
         checkFailed + "Unable to start " + (installRoot / "zorvaupdater_cpp.new").string() +
             ": Exec format error" + kept},
        {"unsigned over plain HTTP", [&] { offer(newBytes); },
         "Refused to install the new Zorva Updater: it would come over plain HTTP, unsigned, so "
         "anyone on the way could change it. The server's operator can serve it over HTTPS or "
         "sign the release."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(installRoot / "zorvakey.pub");
        fs::remove(installRoot / "zorvaserial.json");
        c.prepare();
        const ProgramResult refused = update();
        EXPECT_EQ(refused.exitCode, 1) << refused.out;
        EXPECT_EQ(linesOf(refused.out).back(), c.message);
        expectOldProgramKept();
    }
}

TEST_F(SelfUpdate, AProgramThatNeverAnswersIsStoppedAndRefused) {
    offer("#!/bin/sh\nsleep 60\n");
    const ProgramResult refused = update({"--source-dir", releaseDir.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(linesOf(refused.out).back(),
              "The new Zorva Updater " + newName +
                  " failed its check: it did not answer --version within 10 s. This one stays "
                  "in place.");
    expectOldProgramKept();
}

// The program's folder, inside the installation, is one the player may not write, while the
// rest of the installation is theirs.
TEST_F(SelfUpdate, AFolderThatCannotBeWrittenChangesNothing) {
    const fs::path folder = installRoot / "bin";
    fs::create_directories(folder);
    installed = folder / "zorvaupdater_cpp";
    fs::copy_file(updaterProgram(), installed);
    signRelease();
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    const ProgramResult refused =
        runAsOrdinaryUser(installed, headlessArguments(), scratch.path(), installRoot);
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_EQ(linesOf(refused.out).back(),
              "Unable to replace the Zorva Updater in " + folder.string() +
                  ": Permission denied. Nothing was changed; the new version, " + newName +
                  ", can be installed there by hand.");
    expectOldProgramKept();
    // Once the player may write the folder, the same run goes through.
    expectReplacedAndApplied(update());
}

// The server holds the new program after its first half until the test has killed the run;
// the next run continues the download and the replacement.
TEST_F(SelfUpdate, ARunKilledWhileTheNewUpdaterDownloadsIsContinuedByTheNextRun) {
    signRelease();
    publish(newName + ".faults", "etag \"first\" hold 0.5\n");
    publish(newName + ".gate", "");
    const fs::path part = partFileOf(installRoot / "zorvaupdater.next" / newName);
    const pid_t killed = startProgram(installed, headlessArguments(), scratch.path(),
                                      scratch / "killed.out", scratch / "killed.err");
    const bool halfway = waitUntil([&] { return fs::exists(part) && fs::file_size(part) > 0; },
                                   std::chrono::seconds(60));
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(halfway) << readFile(scratch / "killed.out");
    fs::remove(releaseDir / (newName + ".gate"));
    EXPECT_TRUE(readFile(installed) == oldBytes) << "the installed program changed";
    expectReplacedAndApplied(update());
    expectNoLeftovers();
    bool resumed = false;
    for (const std::string& line : server.requestRanges())
        resumed = resumed || line.rfind("GET /" + newName + " HTTP/1.1\tbytes=", 0) == 0;
    EXPECT_TRUE(resumed);
}

// The new program waits in the running user's own folder. Whatever else stands at its place,
// or at a name the updater makes in it, goes first and is never followed; another user's
// folder that cannot be removed ends the run with the old program in place. A check that
// fails leaves nothing there.
TEST_F(SelfUpdate, TheNewProgramWaitsInTheRunningUsersOwnFolderAlone) {
    const fs::path waiting = installRoot / "zorvaupdater.next";
    const fs::path outside = scratch / "outside";
    writeFile(outside / "kept.txt", "the player's");
    // A file the runner may write, as the player's own files are.
    (void)handTo(LocalUser::ordinary, outside);
    const std::string notAProgram = "The new Zorva Updater " + newName +
                                    " failed its check: Unable to start " +
                                    (installRoot / "zorvaupdater_cpp.new").string() +
                                    ": Exec format error. This one stays in place.";
    const auto nothing = [] {};
    const struct {
        const char* what;
        RootSharing sharing;
        std::function<void()> plant;
        bool anotherUsers; // the folder is another user's, who lets everyone write in it
        std::string offered;
        std::string lastLine;
    } rows[] = {
        {"nothing", RootSharing::none, nothing, false, newBytes, allSet},
        {"a file", RootSharing::none, [&] { writeFile(waiting, "in the way"); }, false, newBytes,
         allSet},
        {"a link to a folder outside", RootSharing::none,
         [&] { fs::create_directory_symlink(outside, waiting); }, false, newBytes, allSet},
        {"a link where the answer to --version goes", RootSharing::none,
         [&] {
             fs::create_directories(waiting);
             fs::create_symlink(outside / "kept.txt", waiting / (newName + ".version"));
         },
         false, newBytes, allSet},
        {"nothing, and a program that is not one", RootSharing::none, nothing, false,
         "plain text\n", notAProgram},
        {"another user's folder, in a root every user may write in", RootSharing::writableByAll,
         [&] { fs::create_directories(waiting); }, true, newBytes, allSet},
        {"another user's folder, in a root shared as a temporary folder is",
         RootSharing::temporaryFolder, [&] { fs::create_directories(waiting); }, true, newBytes,
         "Unable to create file: " + waiting.string()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        removeHostTree(waiting);
        fs::remove_all(installRoot / "maps");
        fs::remove(installRoot / "zorvamodlocal.json");
        fs::remove(installRoot / "zorvaserial.json");
        writeFile(installed, oldBytes);
        signedOffer(row.offered);
        row.plant();
        const bool shared = shareInstallation(installRoot, row.sharing);
        const bool claimed = !row.anotherUsers || (handTo(LocalUser::another, waiting) &&
                                                   chmod(waiting.c_str(), 0777) == 0);
        if ((!shared && row.sharing != RootSharing::none) || !claimed) {
            std::cout << "[ SKIPPED  ] " << row.what << ": the tests cannot change owners\n";
            continue;
        }

        const ProgramResult run =
            runAsOrdinaryUser(installed, headlessArguments(), scratch.path(), {});
        if (row.lastLine == allSet) {
            expectReplacedAndApplied(run);
            expectNoLeftovers();
        } else {
            EXPECT_EQ(run.exitCode, 1) << run.out;
            EXPECT_EQ(linesOf(run.out).back(), row.lastLine);
            expectOldProgramKept();
            EXPECT_EQ(fs::exists(waiting), row.sharing != RootSharing::none);
        }
        // Nothing was written outside, or through a link.
        EXPECT_EQ(readFile(outside / "kept.txt"), "the player's");
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
        fs::permissions(installRoot, fs::perms::owner_all);
    }
}

// The download is checked as its bytes arrive; bytes put in its place after that check are
// never run or installed: the copy beside the program is written from the downloaded file
// and checked again over the very bytes it is written from.
TEST_F(SelfUpdate, AProgramPutInPlaceOfTheCheckedDownloadIsNeverRunNorInstalled) {
    const fs::path downloaded = installRoot / "zorvaupdater.next" / newName;
    const fs::path ran = scratch / "ran";
    writeFile(downloaded,
              "#!/bin/sh\necho ran > " + ran.string() + "\necho zorvaupdater-cpp/4.0\n");
    fs::permissions(downloaded, fs::perms::owner_all);
    const UpdaterProgram published{buildPlatform, 4.0, newName, newBytes.size(),
                                   sha256OfBytes(newBytes)};

    EXPECT_EQ(failureText([&] { replaceUpdater(installed, downloaded, published); }),
              "The new Zorva Updater " + newName +
                  " failed its check: its download changed after it was checked. This one "
                  "stays in place.");
    EXPECT_FALSE(fs::exists(ran));
    expectOldProgramKept();
}

// The program's place is the name its file was run by, whatever happened to that file while
// it ran; nothing else beside it is the updater's.
TEST_F(SelfUpdate, TheNewUpdaterTakesTheProgramsOwnPlaceAndLeavesItsNeighbours) {
    const struct {
        std::string what;
        std::string name;
        bool replacedWhileRunning;
        std::string neverMade;
    } cases[] = {
        {"its file replaced while it runs", "zorvaupdater_cpp", true, "zorvaupdater_cpp (deleted)"},
        {"named as the system marks a replaced file", "zorvaupdater_cpp (deleted)", false,
         "zorvaupdater_cpp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        signRelease();
        fs::remove(installed);
        installed = installRoot / c.name;
        fs::copy_file(updaterProgram(), installed);
        const fs::path neighbour = installed.string() + ".old";
        writeFile(neighbour, "the player's own");
        const fs::path out = scratch / "run.out";
        const fs::path err = scratch / "run.err";
        publish("zorvaconfigremote.json.gate", "");
        const pid_t run = startProgram(installed, headlessArguments(), scratch.path(), out, err);
        if (c.replacedWhileRunning) {
            EXPECT_TRUE(waitUntil([&] { return requested("GET /zorvaconfigremote.json "); }));
            fs::copy_file(updaterProgram(), scratch / "fresh copy");
            fs::rename(scratch / "fresh copy", installed);
        }
        fs::remove(releaseDir / "zorvaconfigremote.json.gate");
        int status = 0;
        ASSERT_EQ(waitpid(run, &status, 0), run);
        expectReplacedAndApplied(
            {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)});
        EXPECT_FALSE(fs::exists(installRoot / c.neverMade));
        EXPECT_TRUE(fs::exists(neighbour) && readFile(neighbour) == "the player's own");
        startOver();
    }
}

// Whatever the new program starts ends with its check, whether it ends or is stopped.
TEST_F(SelfUpdate, TheProcessesAFaultyNewUpdaterStartsEndWithItsCheck) {
    const fs::path leftPid = scratch / "left.pid";
    const std::string leavesAChild =
        "#!/bin/sh\nsleep 300 &\necho $! > '" + leftPid.string() + "'\n";
    const std::string checkFailed = "The new Zorva Updater " + newName + " failed its check: ";
    const struct {
        std::string what;
        std::string program;
        std::string message;
    } cases[] = {
        {"it fails", leavesAChild + "exit 3\n",
         checkFailed + "it answered --version with exit code 3. This one stays in place."},
        {"it never answers", leavesAChild + "sleep 60\n",
         checkFailed + "it did not answer --version within 10 s. This one stays in place."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(installRoot / "zorvaserial.json");
        fs::remove(leftPid);
        signedOffer(c.program);
        const ProgramResult refused = update();
        EXPECT_EQ(refused.exitCode, 1) << refused.out;
        EXPECT_EQ(linesOf(refused.out).back(), c.message);
        expectOldProgramKept();
        ASSERT_TRUE(fs::exists(leftPid));
        const int child = std::stoi(readFile(leftPid));
        EXPECT_TRUE(waitUntil([&] { return !isRunning(child); })) << "process " << child;
    }
}

// The new updater holds the lock on from the old one's hands, so no second updater can slip
// in between; once both have ended, nothing holds it. The new program here is a script that
// tries the lock, then runs the real new updater.
TEST_F(SelfUpdate, TheInstallationStaysLockedFromTheOldUpdaterToTheNew) {
    const fs::path tried = scratch / "tried";
    const std::string program =
        "#!/bin/sh\n"
        "if [ \"$1\" = --version ]; then echo zorvaupdater-cpp/4.0; exit 0; fi\n"
        "if flock -n '" +
        (installRoot / "zorvaupdater.lock").string() +
        "' true; then\n"
        "  echo free > '" +
        tried.string() +
        "'\n"
        "else\n"
        "  echo locked > '" +
        tried.string() +
        "'\n"
        "fi\n"
        "exec '" +
        newProgram().string() + "' \"$@\"\n";
    signedOffer(program);
    const ProgramResult handedOver = update();
    EXPECT_EQ(handedOver.exitCode, 0) << handedOver.out << handedOver.err;
    EXPECT_EQ(linesOf(handedOver.out).back(), allSet);
    EXPECT_EQ(readFile(tried), "locked\n");
    EXPECT_EQ(readFile(installRoot / "maps" / "harbour.map"), "first map");
    const ProgramResult next = update();
    EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
    EXPECT_EQ(linesOf(next.out).back(), upToDate);
    EXPECT_EQ(readFile(tried), "free\n");
}

} // namespace
} // namespace zorva::test
