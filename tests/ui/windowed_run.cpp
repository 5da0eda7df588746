/*
 * Gives windowed tests their starting release, a way to launch a program on it and a search of the
 * requests its server received.
 */
#include "windowed_run.h"

namespace zorva::test {

std::unique_ptr<RunningProgram> startWindowed(const fs::path& program,
                                              const ServedRelease& release) {
    return std::make_unique<RunningProgram>(
        program, std::vector<std::string>{"--root", release.installRoot.string()},
        release.scratch.path());
}

bool requested(const ServedRelease& release, const std::string& requestLineStart) {
    for (const std::string& request : release.server.requests()) {
        // Searching backwards from position 0 can match only at the very start, so a later
        // occurrence within the request does not count.
        if (request.rfind(requestLineStart, 0) == 0)
            return true;
    }
    return false;
}

void WindowedRun::SetUp() {
    writeFile(installRoot / "zorvaconfig.json",
              R"({"os":"x","url":")" + server.url() + R"(","zorvaVersion":3})");
    publish("zorvaconfigremote.json", R"({"os":"x","url":"x","zorvaVersion":3})");
    publish("zorvafile.json", "[]");
}

} // namespace zorva::test
