#pragma once
// Inside selfupdate: the platform's part of the replacement, a health check run within its
// limit and the swap into the running program's place, in program_<platform>.cpp.

#include "selfupdate.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zorva {

// The name the running program is renamed aside to where the system cannot replace it in
// one step: "<stem>.old<extension>" in its folder.
fs::path asideProgramPath(const fs::path& installed);

// Runs `program` with `arguments`, standard output into `outputFile`, made fresh
// (createFreshFile), and waits at most `limit`; a program still running then is killed.
// Whatever it started (its process group on POSIX, its job on Windows) is ended with it, once
// it ends or is killed. Its exit code, or nothing when it was killed. Throws "Unable to start
// <program>: <system text>".
std::optional<int> runWithin(const fs::path& program, const std::vector<std::string>& arguments,
                             const fs::path& outputFile, std::chrono::seconds limit);

// Moves `staged` to `installed`; `aside` receives the running program where the system
// cannot replace it in one step, and the running program is put back when the second move
// fails. Throws "Unable to replace the Zorva Updater in <folder>: <system text>. ..." as
// replaceUpdater.
void swapPrograms(const fs::path& installed, const fs::path& staged, const fs::path& aside,
                  const std::string& name);

// The message of a folder where the program cannot be replaced.
Failure folderFailure(const fs::path& installed, const std::string& why, const std::string& name);

} // namespace zorva
