#pragma once
// What the whole windowed runs of the updater share under a private Xvfb: the sizes that
// tell its windows apart, where their buttons are, and a release served to a scratch
// installation.

#include "served_release.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zorva::test {

// The dialogs, the progress window and the status window, each of a size of its own.
inline constexpr int dialogWidth = 460;
inline constexpr int dialogHeight = 170;
inline constexpr int windowWidth = 420;
inline constexpr int windowHeight = 120;
inline constexpr int statusWidth = 380;
inline constexpr int statusHeight = 110;

inline void clickCancel(const std::string& dialog) { clickAt(dialog, 330, 131); }
inline void pressStart(const std::string& window) { clickAt(window, 65, 40); }
inline void clickStatusCancel(const std::string& status) { clickAt(status, 310, 82); }

// `program` started windowed on the release's installation, from its scratch folder.
std::unique_ptr<RunningProgram> startWindowed(const fs::path& program,
                                              const ServedRelease& release);

// Whether the release's server was asked for a request whose line starts so.
bool requested(const ServedRelease& release, const std::string& requestLineStart);

// A release that asks for this updater's version and lists no files, served to a windowed
// run of the built program.
class WindowedRun : public testing::Test, protected ServedRelease {
protected:
    void SetUp() override;

    std::unique_ptr<RunningProgram> startUpdater() const {
        return startWindowed(updaterProgram(), *this);
    }
    bool requested(const std::string& requestLineStart) const {
        return test::requested(*this, requestLineStart);
    }

    VirtualDisplay display;
};

} // namespace zorva::test
