#pragma once
// The updater's program: one run from its command line to its exit code. A run updates the
// installation, checks or repairs it, or replaces the updater with a new one, and tells its
// course to the player (headless lines or the windows) and to the run log in the
// installation root; a run that fails leaves what it finished recorded, for the next run to go
// on from.

namespace zorva {

// Parses the command line, runs the update and returns the process exit code. Failures
// of parsing and start-up go to standard error with exit code 1.
int mainRoutine(int argc, const char* const* argv);

} // namespace zorva
