// Whole headless runs where the disk cannot take a modpak: one that would eat into the
// reserve of free space, and one whose files cannot be flushed to the disk. Neither is
// recorded, and the run after the cause is gone applies it.
#include "program_texts.h"
#include "served_release.h"
#include "small_file_system.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

const std::uintmax_t megabyte = std::uintmax_t{1000} * 1000;
const std::string earlierRecord = R"([{"modPakNum":1,"name":"base.bin"}])";
const std::string bothRecorded =
    R"([{"modPakNum":1,"name":"base.bin"},{"modPakNum":2,"name":"maps.7z"}])";

class DurableApply : public testing::Test, protected ServedRelease {
protected:
    void prepare(const fs::path& root) {
        installRoot = root;
        configureClient();
        writeFile(installRoot / "zorvamodlocal.json", earlierRecord);
        publishManifests(bothRecorded);
    }
};

TEST_F(DurableApply, AModPakThatWouldEatIntoTheDiskReserveFailsBeforeTheDiskIsFull) {
    // About 0.4 MB of reserve and 41 MB beside it; the run's own small files take far less
    // than the half of the reserve the large file would leave.
    SmallFileSystem disk(40);
    if (!disk.mounted())
        GTEST_SKIP() << "this machine does not let the test mount a file system";
    prepare(disk.path() / "client");
    const std::uintmax_t reserve = disk.reserveBytes();
    const std::uintmax_t room = disk.freeBytes() - reserve;
    const std::uintmax_t tooLarge = room + reserve / 2;
    publishArchive("maps.7z",
                   {{"first.txt", "before"}, {"large.bin", std::string(tooLarge, '\0')}});

    const ProgramResult refused = update();
    EXPECT_EQ(refused.exitCode, 1);
    const std::string shown = linesOf(refused.out).back();
    const std::string needed = std::to_string((tooLarge + reserve + megabyte - 1) / megabyte);
    const std::string head =
        "Not enough disk space for unpacking maps.7z: " + needed + " MB needed, counting " +
        std::to_string((reserve + megabyte - 1) / megabyte) + " MB kept free, and ";
    const std::string tail = " MB free on " + installRoot.string();
    EXPECT_EQ(shown.substr(0, head.size()), head) << shown;
    EXPECT_GE(shown.size(), head.size() + tail.size());
    EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), tail.size())), tail) << shown;
    EXPECT_EQ(readFile(installRoot / "zorvamodlocal.json"), earlierRecord);
    EXPECT_FALSE(exists("large.bin"));
    EXPECT_NE(readFile(installRoot / "zorvaupdater.log").find(" Failure: " + head),
              std::string::npos);

    publishArchive("maps.7z",
                   {{"first.txt", "before"}, {"large.bin", std::string(room / 2, '\0')}});
    const ProgramResult applied = update();
    EXPECT_EQ(applied.exitCode, 0) << applied.out;
    EXPECT_EQ(readFile(installRoot / "zorvamodlocal.json"), bothRecorded);
    EXPECT_EQ(fs::file_size(installRoot / "large.bin"), room / 2);
}

// A root the updater may write in but not list: the file system holding it cannot be asked
// to flush, so the modpak is unpacked but never recorded.
TEST_F(DurableApply, AModPakWhoseFilesCannotBeFlushedIsNotRecorded) {
    prepare(installRoot);
    publishArchive("maps.7z", {{"data/a.txt", "a"}});
    fs::permissions(installRoot, static_cast<fs::perms>(0333));

    const ProgramResult refused =
        runAsOrdinaryUser(updaterProgram(), headlessArguments(), scratch.path(), installRoot);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(linesOf(refused.out).back(),
              "Unable to flush the files of modpak 2 to disk: Permission denied");
    EXPECT_EQ(readFile(installRoot / "zorvamodlocal.json"), earlierRecord);
    EXPECT_EQ(readFile(installRoot / "data" / "a.txt"), "a");

    fs::permissions(installRoot, static_cast<fs::perms>(0755));
    const ProgramResult applied =
        runAsOrdinaryUser(updaterProgram(), headlessArguments(), scratch.path(), installRoot);
    EXPECT_EQ(applied.exitCode, 0) << applied.out;
    EXPECT_EQ(linesOf(applied.out).back(), allSet);
    EXPECT_EQ(readFile(installRoot / "zorvamodlocal.json"), bothRecorded);
}

} // namespace
} // namespace zorva::test
