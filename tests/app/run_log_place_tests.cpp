// Whole headless runs with something other than a regular file at the log's place: the run
// goes on as it would, writes nothing through it, and says so on standard error.
#include "program_texts.h"
#include "served_release.h"

#include <gtest/gtest.h>

#include <functional>

namespace zorva::test {
namespace {

// Runs the updater once for each kind of thing that can stand at the log's path. The fixture
// publishes one modpak and sets a file outside the root as the target a link could reach. The test
// then swaps what is at the path, runs, and compares output, standard error and both places.
class RunLogPlace : public testing::Test, protected ServedRelease {
protected:
    void SetUp() override {
        configureClient();
        publishArchive("one.7z", {{"data/a.txt", "a"}});
        publishManifests(R"([{"modPakNum":1,"name":"one.7z"}])");
        writeFile(outside, "root only\n");
        fs::permissions(outside, fs::perms::owner_read | fs::perms::owner_write);
    }

    // Built from installRoot, which the base class has ready before this member is initialised.
    const fs::path log = installRoot / "zorvaupdater.log";
    const fs::path outside = scratch / "elsewhere" / "secret.txt";
};

TEST_F(RunLogPlace, ARunNeverWritesThroughALinkOrAPipeAndSaysSo) {
    const std::string refused = "No run log this time: " + log.string() +
                                " is a link or a special file, not a regular file\n";
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::string err;
    } rows[] = {
        {"a regular file", [&] { writeFile(log, "2026-01-01T00:00:00Z an earlier run\n"); }, ""},
        {"a link to a root-only file outside", [&] { fs::create_symlink(outside, log); }, refused},
        {"a dangling link", [&] { fs::create_symlink(outside.parent_path() / "new.log", log); },
         refused},
        {"a named pipe", [&] { ASSERT_TRUE(makePipe(log)); }, refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes a link itself, not its target, and clears the path, as create_symlink fails on
        // an existing name.
        fs::remove(log);
        // Without this record of applied modpaks, each row starts as a fresh client.
        fs::remove(installRoot / "zorvamodlocal.json");
        row.prepare();

        const ProgramResult result = update();

        EXPECT_EQ(result.exitCode, 0) << result.out;
        EXPECT_EQ(linesOf(result.out).back(), allSet);
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(readFile(installRoot / "data" / "a.txt"), "a");
        EXPECT_EQ(readFile(outside), "root only\n");
        // Opening a dangling link for writing could create its target, so absence is checked too.
        EXPECT_FALSE(fs::exists(outside.parent_path() / "new.log"));
        // Only the regular file is read back; opening a pipe with no writer would block.
        if (row.err.empty()) {
            EXPECT_NE(readFile(log).find(" Exit code 0\n"), std::string::npos);
        }
    }
}

} // namespace
} // namespace zorva::test
