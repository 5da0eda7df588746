// A windowed updater started while another one holds the installation shows why in its
// failure dialog and ends, having touched nothing.
#include "served_release.h"
#include "updater_windows.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zorva::test {
namespace {

// Holds the installation's lock as a running updater would.
class HeldLock {
public:
    explicit HeldLock(const fs::path& installRoot)
        : fd(open((installRoot / "zorvaupdater.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                  0644)) {
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)
            throw std::runtime_error("cannot hold the lock");
    }
    ~HeldLock() { (void)close(fd); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd;
};

class WindowedLock : public testing::Test, protected ServedRelease {
protected:
    VirtualDisplay display;
};

TEST_F(WindowedLock, ASecondUpdaterShowsItsFailureDialogAndEndsWithOne) {
    // Not yet in the written form, so a rewrite would show.
    const std::string config =
        "{ \"os\": \"x\", \"url\": \"" + server.url() + "\", \"zorvaVersion\": 2 }";
    writeFile(installRoot / "zorvaconfig.json", config);
    const HeldLock held(installRoot);

    RunningProgram updater(updaterProgram(), {"--root", installRoot.string()}, scratch.path());
    const std::string dialog = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(dialog, "") << updater.err();
    pressKey(dialog, "Return");
    EXPECT_EQ(updater.waitForExit(), 1);
    EXPECT_EQ(updater.out(), "");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(readFile(installRoot / "zorvaconfig.json"), config);
}

} // namespace
} // namespace zorva::test
