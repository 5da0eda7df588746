/*
 * Starts a program on the release's installation through --root, and readies each windowed test by
 * configuring the client, then publishing the manifests.
 */
#include "windowed_run.h"

namespace zorva::test {

std::unique_ptr<RunningProgram> startWindowed(const fs::path& program,
                                              const ServedRelease& release) {
    return std::make_unique<RunningProgram>(
        program, std::vector<std::string>{"--root", release.installRoot.string()},
        release.scratch.path());
}

void WindowedRun::SetUp() {
    configureClient();
    publishManifests();
}

} // namespace zorva::test
