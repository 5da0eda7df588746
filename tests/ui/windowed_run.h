#pragma once
// What the whole windowed runs of the updater share under a private Xvfb: its windows, and a
// release served to a scratch installation.

#include "served_release.h"
#include "updater_windows.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zorva::test {

// `program` started windowed on the release's installation, from its scratch folder.
std::unique_ptr<RunningProgram> startWindowed(const fs::path& program,
                                              const ServedRelease& release);

// A release that asks for this updater's version and lists no files, served to a windowed
// run of the built program.
class WindowedRun : public testing::Test, protected ServedRelease {
protected:
    void SetUp() override;

    std::unique_ptr<RunningProgram> startUpdater() const {
        return startWindowed(updaterProgram(), *this);
    }

    VirtualDisplay display;
};

} // namespace zorva::test
