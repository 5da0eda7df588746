#pragma once
// The operator's release tool: commands that prepare a release folder (the three
// manifests and the modpak files, as they will be published) before it is published, and
// check a release, in a folder or as a server publishes it, as the updater would read it.

namespace zorva {

// The command line: "build", "index", "sign", "hash" and "check" (see --help). Returns the exit
// code; failures go to standard error.
int releaseToolMain(int argc, const char* const* argv);

} // namespace zorva
