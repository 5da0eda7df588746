// What only Windows does to an update: a file held open without sharing, as a running
// game holds its files, can be neither replaced nor removed. The run fails naming the
// file, and the next run, once the file is closed, succeeds.
#include "held_file_windows.h"
#include "served_release.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

namespace zorva::test {
namespace {

HandleOwner holdWithoutSharing(const fs::path& path) { return holdFile(path, 0); }

struct LockedCase {
    std::string modPak;   // published as the only modpak
    std::string heldName; // the installed file it replaces
};

class LockedFile : public testing::TestWithParam<LockedCase>, protected ServedRelease {
protected:
    void SetUp() override {
        configureClient();
        publishManifests(R"([{"modPakNum":1,"name":")" + GetParam().modPak + R"("}])");
    }

    // Publishes the modpak and writes the installed file it replaces, "old"; that file.
    fs::path publishOverHeldFile() const {
        if (GetParam().modPak == "one.7z")
            publishArchive("one.7z", {{"data/game.dll", "new"}});
        else
            publish(GetParam().modPak, "new");
        const fs::path held = installRoot / GetParam().heldName;
        writeFile(held, "old");
        return held;
    }
};

TEST_P(LockedFile, FailsNamingTheFileAndTheNextRunSucceedsOnceItIsClosed) {
    const fs::path held = publishOverHeldFile();
    {
        const HandleOwner running = holdWithoutSharing(held);
        const ProgramResult failed = update();
        EXPECT_EQ(failed.exitCode, 1);
        const std::vector<std::string> lines = linesOf(failed.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(fs::path(GetParam().heldName).filename().string()),
                  std::string::npos)
            << lines.back();
        EXPECT_FALSE(fs::exists(installRoot / "zorvamodlocal.json"));
    }
    EXPECT_EQ(readFile(held), "old");

    const ProgramResult next = update();
    EXPECT_EQ(next.exitCode, 0) << next.out;
    EXPECT_EQ(readFile(held), "new");
    EXPECT_EQ(readFile(installRoot / "zorvamodlocal.json"),
              R"([{"modPakNum":1,"name":")" + GetParam().modPak + R"("}])");
}

// Another program that holds the file until it is ended, as a running game holds its files.
class HoldingProgram {
public:
    HoldingProgram(const fs::path& file, const fs::path& ready) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring line = L"\"" + fs::path(ZORVA_FILE_HOLDER).native() + L"\" \"" +
                            file.native() + L"\" \"" + ready.native() + L"\"";
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &started))
            throw std::runtime_error("cannot start the holding program");
        (void)CloseHandle(started.hThread);
        if (!waitUntil([&] { return fs::exists(ready); }))
            throw std::runtime_error("the holding program never held the file");
    }
    ~HoldingProgram() {
        (void)TerminateProcess(started.hProcess, 0);
        (void)WaitForSingleObject(started.hProcess, INFINITE);
        (void)CloseHandle(started.hProcess);
    }
    HoldingProgram(const HoldingProgram&) = delete;
    HoldingProgram& operator=(const HoldingProgram&) = delete;
    DWORD id() const { return started.dwProcessId; }

private:
    PROCESS_INFORMATION started{};
};

// The message names the file below the root, and the program when the system can name it
// (Wine's Restart Manager names none).
TEST_P(LockedFile, TheMessageNamesTheFileAndTheProgramThatHoldsIt) {
    const fs::path held = publishOverHeldFile();
    const std::string shown = fs::path(GetParam().heldName).make_preferred().string();
    {
        const HoldingProgram game(held, scratch.path() / "holding");
        const ProgramResult failed = update();
        EXPECT_EQ(failed.exitCode, 1);
        const std::vector<std::string> lines = linesOf(failed.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_THAT(
            lines.back(),
            testing::AnyOf(testing::HasSubstr(shown + " is in use by another program. "
                                                      "Close it, then try again."),
                           testing::HasSubstr(shown + " is in use by file_holder.exe (process " +
                                              std::to_string(game.id()) +
                                              "). Close it, then try again.")));
    }
    EXPECT_EQ(readFile(held), "old");
    EXPECT_EQ(update().exitCode, 0);
    EXPECT_EQ(readFile(held), "new");
}

INSTANTIATE_TEST_SUITE_P(Replacing, LockedFile,
                         testing::Values(LockedCase{"one.7z", "data/game.dll"},
                                         LockedCase{"game.exe", "game.exe"}));

} // namespace
} // namespace zorva::test
