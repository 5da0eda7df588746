// Whole headless runs of a version-3 updater under Windows, installed as a copy in a scratch
// installation, that a server asks for version 4. A running program's file cannot be
// replaced here: it is renamed aside, the new one takes its place and the run, and a later
// run removes the old one once it has ended. When anything is wrong with the new one, the
// old one stays byte for byte and still runs.
#include "held_file_windows.h"
#include "offered_updater.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <system_error>

namespace zorva::test {
namespace {

// Open as another program may hold a file, an antivirus scanning it say: others may read and
// run it, but not rename or remove it.
HandleOwner holdAgainstRenaming(const fs::path& path) { return holdFile(path, FILE_SHARE_READ); }

class WindowsSelfUpdate : public testing::Test, protected OfferedUpdater {
protected:
    fs::path staged() const { return installRoot / "zorvaupdater_cpp.new.exe"; }
    fs::path aside() const { return installRoot / "zorvaupdater_cpp.old.exe"; }

    void expectOldProgramKept() const {
        EXPECT_TRUE(readFile(installed) == oldBytes) << "the installed program changed";
        EXPECT_EQ(runProgram(installed, {"--version"}).out, "zorvaupdater-cpp/3.0\n");
        EXPECT_FALSE(fs::exists(staged()));
        EXPECT_FALSE(fs::exists(aside()));
        EXPECT_FALSE(exists("zorvaupdater.next/" + newName));
        EXPECT_FALSE(exists("maps"));
    }

    // The new program in the old one's place, which the run that handed over to it left
    // aside, since it was still running when the new one started.
    void expectReplacedAndApplied(const ProgramResult& run) const {
        expectNewProgramFinished(run);
        EXPECT_TRUE(fs::exists(aside()) && readFile(aside()) == oldBytes)
            << "the old program was not renamed aside";
        EXPECT_FALSE(fs::exists(staged()));
    }
};

TEST_F(WindowsSelfUpdate, TheRunningProgramIsRenamedAsideAndANextRunRemovesIt) {
    const struct {
        std::string what;
        std::function<void()> prepare;
        Lines more;
    } cases[] = {
        {"signed, over plain HTTP", [this] { signRelease(); }, {}},
        // The handed-over command line keeps a space and a final backslash as they were.
        {"from a source directory named with a space",
         [this] { fs::copy(releaseDir, scratch / "the release", fs::copy_options::recursive); },
         {"--source-dir", (scratch / "the release").string() + "\\"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        expectReplacedAndApplied(update(c.more));
        const ProgramResult next = update(c.more);
        EXPECT_EQ(next.exitCode, 0) << next.out;
        EXPECT_EQ(linesOf(next.out).back(), upToDate);
        EXPECT_FALSE(fs::exists(aside()));
        fs::remove_all(installRoot / "maps");
        fs::remove(installRoot / "zorvamodlocal.json");
        fs::remove(installRoot / "zorvakey.pub");
        fs::remove(installRoot / "zorvaserial.json");
        writeFile(installed, oldBytes);
    }
}

// The old process waits for the new one and ends as it ends.
TEST_F(WindowsSelfUpdate, TheRunEndsWithTheExitCodeOfTheNewUpdater) {
    signRelease();
    publish("maps.7z", "not the archive that was stated");
    const ProgramResult run = update();
    EXPECT_EQ(run.exitCode, 1) << run.out;
    const Lines lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 4U) << run.out;
    EXPECT_EQ(lines[2], welcome);
    EXPECT_EQ(lines.back().rfind("Modpak maps.7z has ", 0), 0U) << lines.back();
    EXPECT_TRUE(readFile(installed) == newBytes) << "the installed program is not the new one";
}

TEST_F(WindowsSelfUpdate, AFaultyNewUpdaterIsRefusedAndTheOldOneStays) {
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
        {"a program that fails", [&] { signedOffer(readFile(ZORVA_FAILING_UPDATER)); },
         checkFailed + "it answered --version with exit code 3" + kept},
        {"a program of another version", [&] { signedOffer(oldBytes); },
         checkFailed +
             "it answered --version with \"zorvaupdater-cpp/3.0\", not "
             "\"zorvaupdater-cpp/4.0\"" +
             kept},
        {"not a program", [&] { signedOffer("plain text\n"); },
         checkFailed + "Unable to start " + staged().string() + ": " +
             std::system_category().message(ERROR_BAD_EXE_FORMAT) + kept},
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

TEST_F(WindowsSelfUpdate, AProgramThatNeverAnswersIsStoppedAndRefused) {
    signedOffer(readFile(ZORVA_SILENT_UPDATER));
    const ProgramResult refused = update();
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(linesOf(refused.out).back(),
              "The new Zorva Updater " + newName +
                  " failed its check: it did not answer --version within 10 s. This one stays "
                  "in place.");
    expectOldProgramKept();
}

// Whatever the new program starts ends with its check, and the copy it ran from goes.
TEST_F(WindowsSelfUpdate, TheProcessesAFaultyNewUpdaterStartsEndWithItsCheck) {
    const fs::path leftPid = scratch / "left.pid";
    signedOffer(readFile(ZORVA_LINGERING_UPDATER));
    const ProgramResult refused = update();
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_EQ(linesOf(refused.out).back(),
              "The new Zorva Updater " + newName +
                  " failed its check: it answered --version with exit code 3. This one stays in "
                  "place.");
    expectOldProgramKept();
    ASSERT_TRUE(fs::exists(leftPid));
    const DWORD child = std::stoul(readFile(leftPid));
    const HandleOwner process(OpenProcess(SYNCHRONIZE, FALSE, child));
    EXPECT_TRUE(!process || WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0)
        << "process " << child;
}

// The first rename is refused: nothing is changed, and once the file is let go the same run
// goes through.
TEST_F(WindowsSelfUpdate, AProgramHeldAgainstRenamingChangesNothing) {
    signRelease();
    {
        const HandleOwner held = holdAgainstRenaming(installed);
        const ProgramResult refused = update();
        EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
        EXPECT_EQ(linesOf(refused.out).back(),
                  "Unable to replace the Zorva Updater in " + installRoot.string() + ": " +
                      std::system_category().message(ERROR_SHARING_VIOLATION) +
                      ". Nothing was changed; the new version, " + newName +
                      ", can be installed there by hand.");
    }
    expectOldProgramKept();
    expectReplacedAndApplied(update());
}

} // namespace
} // namespace zorva::test
